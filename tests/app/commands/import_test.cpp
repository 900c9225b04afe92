/*
 * Runs the `import_instance` and `install_modpack` commands end to end against a test world that
 * stands in for the content API and the CDN. SetUp points the harness's app at that world and at a
 * temporary data folder, so it has to come before a command is called. A call answers with either
 * an error or the id of a background task; the fixture turns that id into the task's final
 * payload, and the tests then read what the task left in the data folder.
 */
#include <gtest/gtest.h>

#include "core/instances/instance.hpp"
#include "core/instances/spec.hpp"
#include "tests/core/create/create_world.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::ContentWorld;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

class ImportCommands : public ::testing::Test {
protected:
    void SetUp() override {
        harness.app.data_dir = data.path();
        harness.app.http_client = world.content.api.http;
        harness.app.endpoints = world.endpoints();
        harness.app.settings.default_memory_mb = 5000;
    }

    // A started command replies with its task id. This waits for the `task-done` event of that id,
    // then picks its payload out of the recorded events, so a test that runs several tasks gets
    // the right one. A refused command has no id to read and gives a null Json.
    Json finished(const testing::Reply& reply) {
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return Json();
        std::string id = reply->get<std::string>();
        EXPECT_TRUE(harness.shell.wait_for_event("task-done", id));
        for (const auto& event : harness.shell.events_named("task-done"))
            if (event.payload["id"] == id) return event.payload;
        return Json();
    }
    // With the error_code, a folder that does not exist lists as empty instead of throwing, so an
    // emptiness check passes whether or not the folder was ever made.
    std::vector<std::string> listing(const fs::path& folder) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
        return names;
    }

    // A modpack project whose one build lists `files`.
    void publish_pack(const std::string& project, Json files, const std::string& type = "release") {
        Json version = {{"id", "v1"},
                        {"project_id", project},
                        {"version_number", "1"},
                        {"version_type", type},
                        {"game_versions", {"1.21.4"}},
                        {"files", files},
                        {"dependencies", Json::array()}};
        world.content.api.get("/project/" + project + "/version", Json::array({version}).dump());
    }
    // Returns the zip as bytes so that the size and hashes can be computed from what is served.
    // `files` is empty, which leaves the one `overrides/` entry; it ends up in the instance as
    // `config/x.cfg`.
    std::string pack_bytes() {
        Json index = {{"formatVersion", 1},
                      {"game", "minecraft"},
                      {"name", "Cozy"},
                      {"files", Json::array()},
                      {"dependencies", {{"minecraft", "1.21.4"}, {"fabric-loader", "0.16.0"}}}};
        testing::write_zip(scratch / "pack.mrpack", testing::ZipEntries{{"modrinth.index.json", index.dump()},
                                                                        {"overrides/config/x.cfg", "cfg"}});
        return read_text(scratch / "pack.mrpack");
    }
    // `bytes` gives the size and hashes in the listing, `served` is what the CDN delivers. Passing
    // two different strings makes a download that does not match its own listing.
    Json pack_file(const std::string& bytes, const std::string& served) {
        world.content.cdn.serve("/data/pack.mrpack", served);
        return {{"url", world.content.cdn.url("/data/pack.mrpack")},
                {"filename", "pack.mrpack"},
                {"primary", true},
                {"size", bytes.size()},
                {"hashes", {{"sha512", digest_hex(HashKind::sha512, bytes)}, {"sha1", ContentWorld::sha1(bytes)}}}};
    }

    // Members are destroyed in reverse order, so the harness goes first, before the folders and
    // the world its app points at.
    testing::CreateWorld world;
    TempDir data;
    TempDir scratch;
    testing::CommandHarness harness;
};

// The 3072 MB differs from the fixture's default of 5000, which shows which of the two reached the
// instance.
Json import_options(std::string name) {
    return {{"name", name},         {"minecraft", "1.21.4"}, {"mods", true},    {"resourcepacks", false},
            {"shaderpacks", false}, {"config", false},       {"options", true}, {"servers", false},
            {"screenshots", false}, {"memory_mb", 3072}};
}

TEST_F(ImportCommands, AnImportInstallsTheGameAndBringsTheFolderAcross) {
    fs::path from = scratch / "game";
    write_text(from / "options.txt", "fov:1");
    fs::create_directories(from / "mods");
    auto done = finished(harness.call(
        "import_instance", {{"from", from.string()}, {"launcher", "Folder"}, {"options", import_options(" Old ")}}));
    // The label keeps the name as typed, hence the two spaces, while the id made from the same
    // name is `old`.
    EXPECT_EQ(done["label"], "Importing  Old ");
    ASSERT_EQ(done["ok"], true) << done.dump();
    // The dumped text is compared whole, so an extra key, note or skipped entry fails as well.
    EXPECT_EQ(done["result"].dump(),
              R"j({"import":{"copied":["options.txt (game settings and key binds)"],"copied_mods":[],"downloaded":[],)j"
              R"j("instance_id":"old","notes":[],"skipped":[]},"instance_id":"old"})j");
    fs::path dir = data / "instances" / "old";
    EXPECT_EQ(read_text(dir / "options.txt"), "fov:1");
    auto spec = load_instance_spec(dir);
    ASSERT_TRUE(spec) << spec.error().text();
    EXPECT_EQ(spec->minecraft, "1.21.4");
    auto meta = load_instance_meta(dir);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->fabric_loader, world.game.loader);
    EXPECT_EQ(meta->memory_mb, 3072u);
    // Read as soon as `task-done` has been seen, so the test relies on the count dropping before
    // that event goes out.
    EXPECT_EQ(harness.app.installs_running.load(), 0u);
}

TEST_F(ImportCommands, BadOptionsAreRefusedBeforeATaskStarts) {
    Json without = import_options("A");
    without.erase("mods");
    Json too_much = import_options("A");
    // 4294967296 is 2^32, one above the largest 32-bit unsigned number; cut to 32 bits it would
    // turn into 0.
    too_much["memory_mb"] = 4294967296ull;
    for (const Json& options : {without, too_much}) {
        auto reply = harness.call("import_instance", {{"from", "/x"}, {"launcher", "Folder"}, {"options", options}});
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().find("`import_instance`") != std::string::npos) << reply.error();
    }
    EXPECT_TRUE(harness.shell.events().empty());
}

TEST_F(ImportCommands, AModpackInstallsFromItsFabricReleaseWithTheNameCutAtCharacters) {
    std::string bytes = pack_bytes();
    publish_pack("cozy", Json::array({pack_file(bytes, bytes)}));
    std::string title;
    // Each é takes two bytes in UTF-8, so the title is 60 characters but 120 bytes. A cut at 48
    // characters leaves 96 bytes; a cut at 48 bytes would leave 24 characters.
    for (int i = 0; i < 60; ++i) title += "é";
    auto reply = harness.call("install_modpack", {{"projectId", "cozy"}, {"title", title}});
    // Read when the command was called: a later change does not reach the task.
    harness.app.settings.default_memory_mb = 7000;
    auto done = finished(reply);
    EXPECT_EQ(done["label"], "Installing " + title);
    ASSERT_EQ(done["ok"], true) << done.dump();
    EXPECT_EQ(done["result"].dump(), R"({"instance_id":"instance","report":{"skipped":[],"unmatched_files":[]}})");
    auto meta = load_instance_meta(data / "instances" / "instance");
    ASSERT_TRUE(meta);
    std::string cut;
    for (int i = 0; i < 48; ++i) cut += "é";
    EXPECT_EQ(meta->name, cut);
    EXPECT_EQ(meta->memory_mb, 5000u);
    EXPECT_EQ(read_text(data / "instances" / "instance" / "config" / "x.cfg"), "cfg");
    EXPECT_TRUE(listing(data / "cache").empty()) << "the downloaded pack is removed";
    auto targets = world.content.api.targets();
    EXPECT_NE(std::find(targets.begin(), targets.end(), "/v2/project/cozy/version?loaders=%5B%22fabric%22%5D"),
              targets.end());
}

TEST_F(ImportCommands, ATamperedOrForeignModpackFileLeavesNoCacheFile) {
    std::string bytes = pack_bytes();
    struct Case {
        std::string served;
        std::string url;  // empty: the test CDN
        Json hashes;      // null: the file's own
        std::string error;
    };
    // The first file is one byte longer than its listing says, the second sits on a host that is
    // not allowed, and the third has an empty set of hashes.
    const Case cases[] = {
        {bytes + "!", "", nullptr, ""},
        {bytes, "https://elsewhere.example/pack.mrpack", nullptr, "pack.mrpack has no download from an allowed host"},
        {bytes, "", Json::object(), "pack.mrpack has no hash"},
    };
    for (const Case& c : cases) {
        Json file = pack_file(bytes, c.served);
        if (!c.url.empty()) file["url"] = c.url;
        if (!c.hashes.is_null()) file["hashes"] = c.hashes;
        SCOPED_TRACE(file.dump());
        publish_pack("cozy", Json::array({file}));
        auto done = finished(harness.call("install_modpack", {{"projectId", "cozy"}, {"title", "Cozy"}}));
        EXPECT_EQ(done["ok"], false);
        if (!c.error.empty()) {
            EXPECT_EQ(done["error"], c.error);
        }
        EXPECT_TRUE(listing(data / "cache").empty());
        EXPECT_TRUE(listing(data / "instances").empty());
    }
}

}  // namespace
}  // namespace corvanel
