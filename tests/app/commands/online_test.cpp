/*
 * Follows a share in both directions. On the sending side, an instance's files are picked, looked
 * up on a scripted Modrinth by SHA-1 and posted to a scripted online service; the lookup comes
 * before the sign-in, and the tests rely on that order. On the receiving side, a share is either
 * refused at once with an error or started as a task whose outcome arrives in a `task-done` event.
 * Two plain tests in between pin the rules for version ids and for which files may travel.
 */
#include <gtest/gtest.h>

#include "core/online/identity.hpp"

#include "core/online/shares.hpp"
#include "core/support/digest.hpp"
#include "tests/app/online/online_world.hpp"
#include "tests/core/create/create_world.hpp"
#include "tests/support/instance_fixture.hpp"

namespace corvanel {
namespace {

using testing::failure_of;
using testing::OnlineWorld;
using testing::read_text;
using testing::write_text;

// Modrinth's reply is keyed by this hash, so a file is recognised by its bytes and not by its
// name.
std::string sha1_of(const std::string& bytes) { return digest_hex(HashKind::sha1, bytes); }

Json version_of(const std::string& id, const std::string& project) {
    return Json::parse(testing::version_json(id, project));
}

// An instance with every kind of file a share must tell apart.
class Sharing : public ::testing::Test {
protected:
    void SetUp() override {
        InstanceMeta meta = testing::sample_meta("inst", "My Pack");
        // The loader version is emptied on purpose: the modpack body must then carry
        // `loaderVersion` as an empty string.
        meta.fabric_loader = "";
        dir = testing::save_instance(world.data.path(), meta);
        write_text(dir / "mods" / "alpha.jar", "alpha");
        write_text(dir / "mods" / "twin.jar", "alpha");  // the same bytes
        write_text(dir / "mods" / "homemade.jar", "homemade");
        write_text(dir / "mods" / "off.jar.disabled", "off");
        // Neither client jar is in the Modrinth reply, yet neither shows up in `leftOut`, so they
        // are dropped silently instead of being reported as unmatched.
        write_text(dir / "mods" / "corvanel-client-1.21.4.jar", "client");
        write_text(dir / "mods" / "corvanel-bench.jar", "bench");
        write_text(dir / "resourcepacks" / "pretty.zip", "pretty");
        write_text(dir / "resourcepacks" / "unknown.zip", "unknown");
        write_text(dir / "resourcepacks" / "old.zip.disabled", "old");
        write_text(dir / "shaderpacks" / "shiny.zip", "shiny");
        // Holds just the files that Modrinth knows. `old` is among them, so refusing
        // `old.zip.disabled` can only come from its being switched off.
        Json known = Json::object();
        known[sha1_of("alpha")] = version_of("AAAA1111", "proj-alpha");
        known[sha1_of("pretty")] = version_of("PPPP2222", "proj-pretty");
        known[sha1_of("old")] = version_of("OOOO3333", "proj-old");
        known[sha1_of("shiny")] = version_of("SSSS4444", "proj-shiny");
        world.modrinth.reply("POST", "/version_files", known.dump());
    }

    // `what` is either `modpack` or `pack:` followed by a file name in the instance.
    testing::Reply send(const std::string& what) {
        return world.harness.call("share_send", Json{{"to", "friend-uuid"}, {"id", "inst"}, {"what", what}});
    }
    std::vector<Json> sent() { return world.online.bodies("POST", "/v1/shares"); }

    OnlineWorld world;
    fs::path dir;
};

TEST_F(Sharing, AModpackCarriesWhatModrinthKnows) {
    world.connect();
    auto reply = send("modpack");
    ASSERT_TRUE(reply) << reply.error();
    // Enabled files without a match are listed here, the mod with its extension and the pack
    // without. The shader pack is in neither this list nor the payload.
    EXPECT_EQ(*reply, (Json{{"id", "share-1"}, {"leftOut", {"homemade.jar", "unknown"}}}));
    ASSERT_EQ(sent().size(), 1u);
    // Used twice in the expected mods: `alpha.jar` and `twin.jar` have the same bytes, and both
    // entries are kept.
    Json ref_alpha = {{"project", "proj-alpha"}, {"version", "AAAA1111"}};
    EXPECT_EQ(world.online.log().back().body,
              Json({{"kind", "modpack"},
                    {"payload",
                     {{"loader", "fabric"},
                      {"loaderVersion", ""},
                      {"minecraft", "1.21.4"},
                      {"mods", {ref_alpha, ref_alpha}},
                      {"packs", {{{"project", "proj-pretty"}, {"version", "PPPP2222"}}}}}},
                    {"title", "My Pack"},
                    {"to", "friend-uuid"}})
                  .dump());
    // Nothing was written: the hashes are not saved.
    EXPECT_TRUE(load_instance_meta(dir)->hash_cache.empty());
}

TEST_F(Sharing, APackShareNeedsAnEnabledModrinthPack) {
    world.connect();
    // A single pack has a flat payload with no lists, and its title is the file name without
    // `.zip`.
    auto reply = send("pack:pretty.zip");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, (Json{{"id", "share-1"}, {"leftOut", Json::array()}}));
    EXPECT_EQ(
        world.online.log().back().body,
        R"({"kind":"pack","payload":{"project":"proj-pretty","version":"PPPP2222"},"title":"pretty","to":"friend-uuid"})");

    // In turn: a pack that is switched off, one without a Modrinth match, an empty name, and a
    // file that is a mod.
    for (std::string what : {"pack:old.zip.disabled", "pack:unknown.zip", "pack:", "pack:alpha.jar"}) {
        SCOPED_TRACE(what);
        EXPECT_EQ(send(what), tl::unexpected(std::string("Only resource packs from Modrinth can be shared.")));
    }
    EXPECT_EQ(sent().size(), 1u) << "nothing more was sent";
}

TEST_F(Sharing, TheIdentityIsAskedForOnlyAtTheEnd) {
    // `connect()` has not been called yet, so a sign-in check placed too early would change this
    // message.
    EXPECT_EQ(failure_of(send("pack:unknown.zip")), "Only resource packs from Modrinth can be shared.")
        << "the local checks come before the sign-in";
    EXPECT_EQ(failure_of(send("modpack")), std::string(online_sign_in_text));
    // One lookup for each of the two sends above, which shows that the modpack was matched before
    // the missing sign-in stopped it.
    EXPECT_EQ(world.modrinth.server.hits("/v2/version_files"), 2);
    // An id that leads out of the instances folder ends in an error about `corvanel.json`, again
    // before the sign-in is asked for.
    EXPECT_NE(failure_of(world.harness.call("share_send", Json{{"to", "f"}, {"id", "../inst"}, {"what", "modpack"}}))
                  .find("corvanel.json"),
              std::string::npos);
    world.connect();
    // The service answers with an array, which has no `id`. The share still counts as sent: the id
    // becomes null and the left-out list is kept.
    world.online.reply_json("POST", "/v1/shares", Json::array({1}));
    EXPECT_EQ(send("modpack"), (Json{{"id", nullptr}, {"leftOut", {"homemade.jar", "unknown"}}}));
    // When the lookup itself fails, the send fails too. Going on would list every file as unknown
    // to Modrinth.
    world.modrinth.reply("POST", "/version_files", "{}", 502);
    EXPECT_EQ(failure_of(send("modpack")), "HTTP status 502 Bad Gateway");
}

TEST_F(Sharing, DeleteHandsBackTheReplyAsItCame) {
    world.connect();
    // The list mixes a number and a string, so a command that parsed or tidied the reply would be
    // caught.
    world.online.reply_json("POST", "/v1/shares/delete", {{"deleted", {1, "x"}}});
    EXPECT_EQ(world.harness.call("share_delete", Json{{"id", "s-9"}}), (Json{{"deleted", {1, "x"}}}));
    EXPECT_EQ(world.online.bodies("POST", "/v1/shares/delete"), std::vector<Json>({Json{{"id", "s-9"}}}));
}

TEST(ShareItems, OnlyModrinthVersionIdsTravel) {
    struct Case {
        Json item;
        std::optional<std::string> ref;
    };
    // An id must be a string of exactly eight ASCII letters or digits. Several cases miss by one
    // rule: `AbCd123` has seven characters, `AbCd-234` has eight but one is a dash, and the umlaut
    // takes two bytes, so that text is eight bytes long but not ASCII. The literal is split after
    // `\xA4` because the hex escape would otherwise swallow `bcd123`.
    const Case cases[] = {
        {{{"version", "AbCd1234"}, {"project", "p"}}, "version:AbCd1234"},
        {{{"version", "AbCd123"}}, std::nullopt},
        {{{"version", "AbCd12345"}}, std::nullopt},
        {{{"version", "AbCd-234"}}, std::nullopt},
        {{{"version", "../x?y12"}}, std::nullopt},
        {{{"version",
           "\xC3\xA4"
           "bcd123"}},
         std::nullopt},
        {{{"version", 12345678}}, std::nullopt},
        {"AbCd1234", std::nullopt},
        {nullptr, std::nullopt},
    };
    Json items = Json::array();
    std::vector<std::string> refs;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.item.dump());
        EXPECT_EQ(modrinth_version_ref(c.item), c.ref);
        items.push_back(c.item);
        if (c.ref) refs.push_back(*c.ref);
    }
    // Unusable items are skipped without an error, and the rest keep their order.
    EXPECT_EQ(share_items(items), refs);
    // The object would be valid as an element, but on its own it is not a list and yields nothing.
    EXPECT_TRUE(share_items(Json{{"version", "AbCd1234"}}).empty()) << "not an array";
}

TEST(PickShareContent, ClientJarsAndSwitchedOffFilesNeverTravel) {
    auto item = [](ContentKind kind, std::string file) {
        ContentItem out;
        out.kind = kind;
        // Has to run before the next line, which moves `file` away.
        out.enabled = !file.ends_with(".disabled");
        out.file = std::move(file);
        return out;
    };
    // The names sit on the edges of the rules: a resource pack with the client prefix is dropped
    // like a jar, while `Corvanel-bench.jar` stays because the prefix match is case-sensitive.
    std::vector<ContentItem> items = {
        item(ContentKind::mod, "a.jar"),
        item(ContentKind::mod, "a.jar.disabled"),
        item(ContentKind::mod, "corvanel-client-1.21.jar"),
        item(ContentKind::resourcepack, "corvanel-client-x.zip"),
        item(ContentKind::mod, "corvanel-bench.jar"),
        item(ContentKind::mod, "Corvanel-bench.jar"),
        item(ContentKind::resourcepack, "p.zip"),
        item(ContentKind::shader, "s.zip"),
    };
    auto files = [](const std::vector<ContentItem>& kept) {
        std::vector<std::string> out;
        for (const auto& k : kept) out.push_back(k.file);
        return out;
    };
    EXPECT_EQ(files(pick_share_content(items, "modpack")),
              (std::vector<std::string>{"a.jar", "Corvanel-bench.jar", "p.zip"}));
    // Text without the `pack:` prefix is treated like `modpack`, not refused.
    EXPECT_EQ(files(pick_share_content(items, "anything")), files(pick_share_content(items, "modpack")));
    // Picking goes by file name and does not look at the kind, so a shader pack is returned here
    // as well.
    EXPECT_EQ(files(pick_share_content(items, "pack:s.zip")), std::vector<std::string>{"s.zip"});
    EXPECT_TRUE(pick_share_content(items, "pack:corvanel-client-x.zip").empty());
}

// Installing received shares through the dispatcher and the task events.
class ShareInstalls : public ::testing::Test {
protected:
    void SetUp() override {
        // The app gets its own data folder but shares the HTTP client and endpoints of the
        // scripted world, so installs fetch what the tests publish.
        harness.app.data_dir = data;
        harness.app.http_client = world.content.api.http;
        harness.app.endpoints = world.endpoints();
    }

    testing::Reply install(const Json& share, const Json& instance = nullptr) {
        return harness.call("share_install", Json{{"share", share}, {"instance", instance}});
    }
    // A successful reply is the task id. The events of earlier tasks stay in the log, so after
    // waiting, the event is searched for by id instead of taking the last one.
    Json finished(const testing::Reply& reply) {
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return Json();
        std::string id = reply->get<std::string>();
        EXPECT_TRUE(harness.shell.wait_for_event("task-done", id));
        for (const auto& event : harness.shell.events_named("task-done"))
            if (event.payload["id"] == id) return event.payload;
        return Json();
    }
    // Every path below the data folder.
    std::set<std::string> everything() {
        std::set<std::string> out;
        // The walk starts at `root`, the parent of the data folder, so a file that landed beside
        // `data` is listed too.
        for (const auto& entry : fs::recursive_directory_iterator(root.path()))
            out.insert(entry.path().lexically_relative(root.path()).string());
        return out;
    }

    testing::CreateWorld world;
    testing::TempDir root;
    fs::path data = root / "data";  // its parent is ours too: an escape would show there
    testing::CommandHarness harness;
};

TEST_F(ShareInstalls, RefusalsStartNoTask) {
    struct Case {
        Json share;
        Json instance;
        std::string error;
    };
    const std::string cannot = "This share cannot be installed.";
    const std::string no_version = "This modpack names no Minecraft version.";
    // The kind must match exactly, so a capital letter or a trailing space is enough for a
    // refusal. The version must be a string that can serve as a folder name: the number 1.21, an
    // empty string and anything with `../` count as no version.
    const Case cases[] = {
        {{{"kind", "Pack"}, {"payload", {{"project", "p"}}}}, "inst", cannot},
        {{{"kind", "modpack "}, {"payload", {{"minecraft", "1.21.4"}}}}, nullptr, cannot},
        {{{"payload", {{"minecraft", "1.21.4"}}}}, nullptr, cannot},
        {{{"kind", 1}}, nullptr, cannot},
        {"modpack", nullptr, cannot},
        {{{"kind", "pack"}, {"payload", {{"project", "p"}}}}, nullptr, "Pick the instance to add the pack to."},
        {{{"kind", "modpack"}}, nullptr, no_version},
        {{{"kind", "modpack"}, {"payload", {{"minecraft", 1.21}}}}, nullptr, no_version},
        {{{"kind", "modpack"}, {"payload", {{"minecraft", "../.."}}}}, nullptr, no_version},
        {{{"kind", "modpack"}, {"payload", {{"minecraft", "1.21/../../x"}}}}, nullptr, no_version},
        {{{"kind", "modpack"}, {"payload", {{"minecraft", ""}}}}, nullptr, no_version},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.share.dump());
        EXPECT_EQ(install(c.share, c.instance), tl::unexpected(c.error));
    }
    // Every refusal came back from the call itself; no task was started that could have sent an
    // event.
    EXPECT_TRUE(harness.shell.events().empty());
    EXPECT_TRUE(failure_of(harness.call("share_install", Json{{"instance", "x"}})).find("share") != std::string::npos);
}

TEST_F(ShareInstalls, APackGoesIntoThePickedInstance) {
    fs::path dir = testing::save_instance(data, testing::sample_meta("inst"));
    world.content.publish("pretty", world.content.version("PPPP2222", "pretty", "pretty.zip", "pretty bytes"));
    // The payload names a version but no project, and that is enough to find the file.
    auto done =
        finished(install({{"kind", "pack"}, {"title", "Pretty"}, {"payload", {{"version", "PPPP2222"}}}}, "inst"));
    EXPECT_EQ(done["label"], "Adding Pretty");
    ASSERT_EQ(done["ok"], true) << done.dump();
    EXPECT_EQ(read_text(dir / "resourcepacks" / "pretty.zip"), "pretty bytes");

    // A version that is no Modrinth id is dropped: the project is asked instead.
    world.content.publish("other", world.content.version("QQQQ3333", "other", "other.zip", "other bytes"));
    done = finished(install({{"kind", "pack"}, {"payload", {{"project", "other"}, {"version", "../../x"}}}}, "inst"));
    EXPECT_EQ(done["label"], "Adding Shared");
    ASSERT_EQ(done["ok"], true) << done.dump();
    EXPECT_EQ(read_text(dir / "resourcepacks" / "other.zip"), "other bytes");

    // The payload is null here, yet the running game is what gets reported, so that check comes
    // first.
    harness.app.games.add_running("inst", nullptr);
    EXPECT_EQ(install({{"kind", "pack"}, {"payload", nullptr}}, "inst"),
              tl::unexpected(std::string("Close the game before adding content.")));
}

TEST_F(ShareInstalls, HostilePacksWriteNothingOutsideInstances) {
    testing::save_instance(data, testing::sample_meta("inst"));
    // Taken after the instance is saved, so the comparison at the end covers just what the
    // installs did.
    auto before = everything();
    // Unlike the refusals above, these ids do start a task, and the failure arrives in its event.
    // The empty title is kept as it is, so the label is `Adding ` and not `Adding Shared`.
    for (Json instance : {"../x?y", "../..", ""}) {
        SCOPED_TRACE(instance.dump());
        auto done =
            finished(install({{"kind", "pack"}, {"title", ""}, {"payload", {{"project", "../x?y"}}}}, instance));
        EXPECT_EQ(done["label"], "Adding ");
        EXPECT_EQ(done["ok"], false);
    }
    auto done = finished(install({{"kind", "pack"}, {"payload", {{"project", "../x?y"}}}}, "inst"));
    EXPECT_EQ(done["ok"], false) << "the project is one encoded path segment, unknown to Modrinth";
    EXPECT_EQ(everything(), before);
}

TEST_F(ShareInstalls, AModpackBecomesANewInstance) {
    write_text(data / "client" / "corvanel-client-1.21.4.jar", "client jar");
    harness.app.client_builds = {{"1.21.4", data / "client" / "corvanel-client-1.21.4.jar"}};
    world.content.publish("fabric-api", world.content.version("FAPI0001", "fabric-api", "fabric-api.jar", "api"));
    world.content.publish("sodium", world.content.version("SODI0001", "sodium", "sodium.jar", "sodium"));
    world.content.publish("pretty", world.content.version("PPPP2222", "pretty", "pretty.zip", "pretty bytes"));
    // Each list mixes usable and unusable entries. `SODI001` has seven characters, `SODI00012` has
    // nine, and `-` and 5 are no ids at all; these vanish without a trace. `GONE0000` is well
    // formed but was never published, so it is the one entry reported as skipped.
    Json share = {{"kind", "modpack"},
                  {"title", "../../x"},
                  {"payload",
                   {{"minecraft", "1.21.4"},
                    {"loader", "quilt"},
                    {"mods", {{{"version", "SODI0001"}}, {{"version", "SODI001"}}, {{"version", "-"}}, 5}},
                    {"packs", {{{"version", "PPPP2222"}}, {{"version", "GONE0000"}}, {{"version", "SODI00012"}}}}}}};
    // A modpack does not use the instance argument; it makes a new instance.
    auto done = finished(install(share, "ignored"));
    EXPECT_EQ(done["label"], "Installing ../../x");
    ASSERT_EQ(done["ok"], true) << done.dump();
    std::string id = done["result"]["instance_id"];
    // There are two `skipped` lists: the one inside `report` stays empty, and the missing version
    // is named in the outer one.
    EXPECT_EQ(done["result"], (Json{{"instance_id", id},
                                    {"report", {{"skipped", Json::array()}, {"unmatched_files", Json::array()}}},
                                    {"skipped", {"version:GONE0000"}}}));
    // The title may stay as the display name, but the id is a folder name and must contain no path
    // parts.
    EXPECT_EQ(id.find('/'), std::string::npos);
    EXPECT_EQ(id.find(".."), std::string::npos);
    fs::path dir = data / "instances" / id;
    EXPECT_EQ(read_text(dir / "mods" / "corvanel-client-1.21.4.jar"), "client jar");
    EXPECT_EQ(read_text(dir / "mods" / "fabric-api.jar"), "api");
    EXPECT_EQ(read_text(dir / "mods" / "sodium.jar"), "sodium");
    EXPECT_EQ(read_text(dir / "resourcepacks" / "pretty.zip"), "pretty bytes");
    auto meta = load_instance_meta(dir);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->name, "../../x");
    EXPECT_EQ(meta->minecraft, "1.21.4");
    EXPECT_TRUE(meta->content.contains("resourcepacks/pretty.zip"));
    EXPECT_TRUE(meta->content.contains("mods/sodium.jar"));
    // Used as a folder name, the title would lead from `data/instances` up two levels to `root/x`.
    EXPECT_FALSE(fs::exists(root / "x"));
    // The count of running installs must be back at zero once the task is done.
    EXPECT_EQ(harness.app.installs_running.load(), 0u);

    // No title, no lists, no client build: Fabric API alone, named "Shared".
    harness.app.client_builds.clear();
    done = finished(install({{"kind", "modpack"}, {"payload", {{"minecraft", "1.21.4"}}}}));
    EXPECT_EQ(done["label"], "Installing Shared");
    ASSERT_EQ(done["ok"], true) << done.dump();
    fs::path shared = data / "instances" / done["result"]["instance_id"].get<std::string>();
    EXPECT_EQ(load_instance_meta(shared)->name, "Shared");
    EXPECT_EQ(read_text(shared / "mods" / "fabric-api.jar"), "api");
    EXPECT_EQ(done["result"]["skipped"], Json::array());
}

}  // namespace
}  // namespace corvanel
