#include <gtest/gtest.h>

#include "core/net/endpoints.hpp"
#include "core/support/digest.hpp"
#include "tests/core/content/modrinth_fake.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

class StudioCommands : public ::testing::Test {
protected:
    testing::TempDir root;
    testing::CommandHarness harness;
    fs::path data = root / "data";

    void SetUp() override { harness.app.data_dir = data; }

    fs::path add_instance(const std::string& id) { return testing::save_instance(data, testing::sample_meta(id)); }
    static std::string error_of(const testing::Reply& reply) {
        return reply ? "(succeeded: " + reply->dump() + ")" : reply.error();
    }
};

TEST_F(StudioCommands, ChoicesAreKeptInStudioJson) {
    auto state = harness.call("studio_state");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)["slots"].size(), 47u);
    EXPECT_EQ((*state)["slots"][0].dump(),
              R"({"id":"crystal","label":"End crystal","group":"PvP","looks":["colour","clear"]})");
    EXPECT_EQ((*state)["choices"], Json::object());
    EXPECT_FALSE(fs::exists(data / "studio.json"));

    auto cleared = harness.call("studio_choose", {{"slot", "anchor"}});
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(testing::read_text(data / "studio.json"), "{}");

    ASSERT_TRUE(harness.call(
        "studio_choose", {{"slot", "totem"}, {"source", {{"kind", "own"}, {"look", "plain"}, {"colour", "#9a5cf0"}}}}));
    auto reply = harness.call("studio_choose", {{"slot", "crystal"}, {"source", {{"look", "clear"}, {"kind", "own"}}}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"crystal":{"kind":"own","look":"clear","colour":null},)"
                             R"("totem":{"kind":"own","look":"plain","colour":"#9a5cf0"}})");
    EXPECT_EQ(testing::read_text(data / "studio.json"), R"({
  "crystal": {
    "kind": "own",
    "look": "clear",
    "colour": null
  },
  "totem": {
    "kind": "own",
    "look": "plain",
    "colour": "#9a5cf0"
  }
})");
}

TEST_F(StudioCommands, RefusalsNameWhatIsWrong) {
    std::vector<std::pair<Json, std::string>> cases = {
        {{{"slot", "totem"}, {"source", {{"kind", "own"}}}},
         "invalid args `source` for command `studio_choose`: missing field `look`"},
        {{{"slot", "totem"}, {"source", {{"kind", "x"}}}},
         "invalid args `source` for command `studio_choose`: unknown variant `x`, expected `own` or `pack`"},
        {{{"slot", "nope"}, {"source", {{"kind", "own"}, {"look", "bad"}}}}, "no style slot \"nope\""},
        {{{"slot", "totem"}, {"source", {{"kind", "own"}, {"look", "bad"}}}}, "unknown look \"bad\""},
        {Json::object(),
         "invalid args `slot` for command `studio_choose`: command studio_choose missing required key slot"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.dump());
        auto reply = harness.call("studio_choose", args);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), message);
    }
    EXPECT_FALSE(fs::exists(data / "studio.json"));
}

TEST_F(StudioCommands, ADamagedFileIsKeptAsideNotLost) {
    testing::write_text(data / "studio.json", R"({"totem":{"kind":"other"}})");
    EXPECT_EQ((*harness.call("studio_state"))["choices"], Json::object());
    ASSERT_TRUE(harness.call("studio_choose",
                             {{"slot", "tex:block/stone.png"}, {"source", {{"kind", "own"}, {"look", "low"}}}}));
    int damaged = 0;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().filename().string().rfind("studio.json.damaged-", 0) == 0) {
            ++damaged;
            EXPECT_EQ(testing::read_text(entry.path()), R"({"totem":{"kind":"other"}})");
        }
    EXPECT_EQ(damaged, 1);
    EXPECT_EQ((*harness.call("studio_state"))["choices"].size(), 1u);
}

TEST_F(StudioCommands, ApplyRefusesInOrderThenSwitchesThePackOn) {
    const Json id = {{"id", "survival"}};
    harness.app.games.add_running("survival", nullptr);
    EXPECT_EQ(error_of(harness.call("studio_apply", id)), "Close the game before changing its styles.");
    harness.app.games.remove_running("survival", nullptr);
    EXPECT_EQ(error_of(harness.call("studio_apply", id)), "That instance is gone.");
    fs::path dir = add_instance("survival");
    EXPECT_EQ(error_of(harness.call("studio_apply", id)), "Pick a style for at least one thing first.");
    EXPECT_FALSE(fs::exists(dir / "resourcepacks"));
    EXPECT_FALSE(fs::exists(dir / "options.txt"));

    // A choice studio_choose would refuse now, as an older launcher may have kept it.
    testing::write_text(data / "studio.json", R"({"nothing":{"kind":"own","look":"plain","colour":null}})");
    auto applied = harness.call("studio_apply", id);
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(*applied, Json(nullptr));
    EXPECT_TRUE(fs::is_regular_file(dir / "resourcepacks/Corvanel Styles.zip"));
    EXPECT_EQ(testing::read_text(dir / "options.txt"), "resourcePacks:[\"vanilla\",\"file/Corvanel Styles.zip\"]\n");
}

TEST(StudioPackCommand, FetchesFromModrinthIntoTheCache) {
    testing::TestServer cdn{testing::TestServer::Tls::on};  // outlives the client's connections to it
    testing::ModrinthFake modrinth{testing::TestServer::Tls::on};
    testing::TempDir root;
    testing::CommandHarness harness;
    harness.app.data_dir = root / "data";
    harness.app.http_client = modrinth.http;
    harness.app.endpoints.modrinth_api = modrinth.api();
    harness.app.endpoints.modrinth_cdn_prefix = cdn.url("/");

    testing::write_zip(root / "pack.zip", {{"assets/minecraft/textures/item/ender_pearl.png", "png"}});
    std::string pack = testing::read_text(root / "pack.zip");
    std::string sha1 = digest_hex(HashKind::sha1, pack);
    cdn.serve("/data/pack.zip", pack);
    modrinth.get("/project/AbCd/version",
                 R"([{"id":"v","project_id":"AbCd","version_number":"1","version_type":"release","files":[{"url":")" +
                     cdn.url("/data/pack.zip") + R"(","filename":"pack.zip","primary":true,"size":)" +
                     std::to_string(pack.size()) + R"(,"hashes":{"sha1":")" + sha1 + R"("}}]}])");

    auto reply = harness.call("studio_pack", {{"project", "AbCd"}, {"title", "Pearls"}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"source":{"kind":"pack","project":"AbCd","title":"Pearls","file":")" + sha1 +
                                 R"("},"slots":["pearl"]})");
    ASSERT_TRUE(harness.call("studio_choose", {{"slot", "pearl"}, {"source", (*reply)["source"]}}));
}

TEST_F(StudioCommands, ThePacksSiteOpensInTheBrowser) {
    auto opened = harness.call("studio_open_packsmc");
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, Json(nullptr));
    EXPECT_EQ(harness.shell.calls(), std::vector<std::string>{"open_url " + harness.app.endpoints.packs_site_url});
    EXPECT_TRUE(default_endpoints().packs_site_url.starts_with("https://"));
    EXPECT_EQ(default_endpoints().modrinth_cdn_prefix, "https://cdn.modrinth.com/");
}

TEST_F(StudioCommands, TexturesNeedTwoBytesThenAGame) {
    EXPECT_EQ(harness.call("studio_textures", {{"query", " a "}}).value(), Json::array());
    EXPECT_EQ(error_of(harness.call("studio_textures", {{"query", "ab"}})),
              "Play any Minecraft version once first: the Studio starts from its textures.");
}

TEST_F(StudioCommands, ImportAnswersTheSourceToChoose) {
    fs::path dir = add_instance("survival");
    fs::path zip = dir / "resourcepacks/Crisp.zip";
    fs::create_directories(zip.parent_path());
    testing::write_zip(zip, {{"assets/minecraft/textures/item/totem_of_undying.png", "png"}});
    std::string sha1 = digest_hex(HashKind::sha1, testing::read_text(zip));

    auto imported = harness.call("studio_import", {{"path", zip.string()}});
    ASSERT_TRUE(imported) << imported.error();
    EXPECT_EQ(imported->dump(), R"({"source":{"kind":"pack","project":"local","title":"Crisp","file":")" + sha1 +
                                    R"("},"slots":["totem"]})");
    ASSERT_TRUE(harness.call("studio_choose", {{"slot", "totem"}, {"source", (*imported)["source"]}}));

    auto local = harness.call("studio_local_packs");
    ASSERT_TRUE(local) << local.error();
    bool found = false;
    for (const auto& pack : *local) {
        if (pack["path"] != zip.string()) continue;
        found = true;
        EXPECT_EQ(pack["name"], "Crisp");
        EXPECT_EQ(pack["place"], "survival");
        EXPECT_EQ(std::vector<std::string>({"path", "name", "place", "modified_ms"}), [&] {
            std::vector<std::string> keys;
            for (const auto& [key, value] : pack.items()) keys.push_back(key);
            return keys;
        }());
    }
    EXPECT_TRUE(found) << local->dump();
}

}  // namespace
}  // namespace corvanel
