/*
 * Tests the commands that work on an instance's installed content: identifying, listing,
 * switching, removing, freezing and checking mods, and adding datapacks to worlds. The fixture
 * wires the launcher to a fake Modrinth server and a temporary data folder with one recorded mod,
 * a.jar. Tests call a command through the harness, then compare its reply with the saved
 * corvanel.json, the files on disk and the requests the fake received. Datapack installs finish in
 * a background task, so their outcome is read from the task-done event instead of the reply.
 */
#include <gtest/gtest.h>

#include "core/content/contents.hpp"
#include "core/instances/list.hpp"
#include "core/net/download.hpp"
#include "core/support/digest.hpp"
#include "tests/core/content/modrinth_fake.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;
using testing::ModrinthFake;
using testing::read_text;
using testing::TempDir;
using testing::TestServer;
using testing::version_json;
using testing::write_text;

class ContentItemCommands : public ::testing::Test {
protected:
    // TLS is on because install_datapack turns down file urls that are not https, as the "plain"
    // case further down shows.
    ModrinthFake fake{TestServer::Tls::on};  // outlives the launcher's pooled connections to it
    TempDir data;
    CommandHarness harness;
    fs::path dir;

    void SetUp() override {
        harness.app.http_client = fake.http;
        harness.app.endpoints.modrinth_api = fake.api();
        harness.app.data_dir = data.path();
        dir = instance_dir(data.path(), "inst");
        InstanceMeta meta;
        meta.id = "inst", meta.name = "I", meta.minecraft = "1.21.4", meta.fabric_loader = "0.16.9";
        meta.preset = "blank";
        // a.jar starts out with a content entry, which makes it the known file that
        // identify_content must leave out of its question.
        meta.content["mods/a.jar"] = ContentRef{"pa", "va", "1.0", "Known", std::nullopt, ContentKind::mod};
        fs::create_directories(dir);
        ASSERT_TRUE(save_instance_meta(dir, meta));
        write_text(dir / "mods" / "a.jar", "known");
    }

    // The digest is dereferenced unchecked, so the file has to exist before this is called.
    std::string sha1_of(const std::string& file) { return *file_digest_hex(HashKind::sha1, dir / "mods" / file); }
    // Reads the record from disk on each call, so it shows what a command really saved and not
    // what the test holds in memory.
    InstanceMeta saved() { return *load_instance_meta(dir); }
    void set_running() { harness.app.games.add_running("inst", nullptr); }

    // Runs install_datapack and waits for its task; the task-done payload.
    Json datapack(const Json& args) {
        auto reply = harness.call("install_datapack", args);
        // EXPECT and an early return are used because gtest's ASSERT macros cannot be used in a
        // function that returns a value.
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return Json();
        std::string id = reply->get<std::string>();
        EXPECT_TRUE(harness.shell.wait_for_event("task-done", id));
        // A test may run several tasks, so the payload is picked by the id the command replied
        // with. A null Json comes back if none matches, which then fails the caller's checks.
        for (const auto& event : harness.shell.events_named("task-done"))
            if (event.payload["id"] == id) return event.payload;
        return Json();
    }
};

TEST_F(ContentItemCommands, IdentifyAsksOnceForEveryUnknownFileAndSavesWhatItFound) {
    // b.jar and c.jar have the same bytes and thus the same SHA-1, so the single entry in the
    // faked answer has to cover both files. d.jar's hash is absent from that answer.
    write_text(dir / "mods" / "b.jar", "same");
    write_text(dir / "mods" / "c.jar", "same");
    write_text(dir / "mods" / "d.jar", "unknown to the service");
    fake.reply("POST", "/version_files", R"({")" + sha1_of("b.jar") + R"(":)" + version_json("vb", "pb") + "}");
    fake.get("/projects",
             R"([{"id":"pb","slug":"b","title":"Bee","icon_url":"https://i/b.png","project_type":"mod"}])");

    auto reply = harness.call("identify_content", Json{{"id", "inst"}});
    ASSERT_TRUE(reply) << reply.error();
    // Counts files, not versions: b.jar and c.jar both resolve to version vb.
    EXPECT_EQ(*reply, 2);
    auto requests = fake.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The shared hash is sent twice, once per file, in file name order. a.jar's hash is absent
    // because its entry already exists.
    EXPECT_EQ(requests[0].body, R"({"algorithm":"sha1","hashes":[")" + sha1_of("b.jar") + R"(",")" + sha1_of("c.jar") +
                                    R"(",")" + sha1_of("d.jar") + R"("]})");
    // Decodes to ids=["pb"]: the project is asked for once although two files belong to it.
    EXPECT_EQ(requests[1].query, "ids=%5B%22pb%22%5D");
    auto meta = saved();
    ContentRef bee{"pb", "vb", "1.0", "Bee", "https://i/b.png", ContentKind::mod};
    EXPECT_EQ(meta.content.at("mods/b.jar"), bee);
    EXPECT_EQ(meta.content.at("mods/c.jar"), bee);
    EXPECT_EQ(meta.content.at("mods/a.jar").title, "Known");
    // One entry for each of the four jars, including a.jar and the unidentified d.jar.
    EXPECT_EQ(meta.hash_cache.size(), 4u);

    auto listed = harness.call("list_content", Json{{"id", "inst"}});
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 4u);
    // The expected places fit an order by shown title without regard to case: Bee, Bee, d.jar,
    // Known. By file name a.jar would come first. d.jar has no content entry, so its file name
    // stands in as the title.
    EXPECT_EQ((*listed)[0]["title"], "Bee");
    EXPECT_EQ((*listed)[0]["project_id"], "pb");
    EXPECT_EQ((*listed)[2]["file"], "d.jar");
    EXPECT_EQ((*listed)[2]["project_id"], nullptr);

    // With d.jar gone no unknown file is left, so the second run must send no request and leave
    // the record's text exactly as it was.
    fs::remove(dir / "mods" / "d.jar");
    std::string before = read_text(dir / "corvanel.json");
    auto again = harness.call("identify_content", Json{{"id", "inst"}});
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(*again, 0);
    EXPECT_EQ(fake.server.requests().size(), 2u);
    EXPECT_EQ(read_text(dir / "corvanel.json"), before);
}

TEST_F(ContentItemCommands, IdentifyKeepsTheFilesOwnTitlesWhenProjectsFail) {
    write_text(dir / "mods" / "b.jar", "same");
    fake.reply("POST", "/version_files", R"({")" + sha1_of("b.jar") + R"(":)" + version_json("vb", "pb") + "}");
    // The project lookup only adds title and icon, so its failure does not fail the command: the
    // file is still counted and saved, with its file name as title and no icon.
    fake.get("/projects", "{}", 500);
    auto reply = harness.call("identify_content", Json{{"id", "inst"}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, 1);
    EXPECT_EQ(saved().content.at("mods/b.jar"),
              (ContentRef{"pb", "vb", "1.0", "b.jar", std::nullopt, ContentKind::mod}));

    // Gives the next run an unknown file; b.jar is already recorded, so without c.jar there would
    // be nothing to ask and the 502 would not be met.
    write_text(dir / "mods" / "c.jar", "other");
    fake.reply("POST", "/version_files", "{}", 502);
    auto failed = harness.call("identify_content", Json{{"id", "inst"}});
    EXPECT_EQ(failed.error(), "HTTP status 502 Bad Gateway");
}

TEST_F(ContentItemCommands, SwitchAndRemoveRefuseWhileTheGameRuns) {
    set_running();
    auto off = harness.call("set_content_enabled",
                            Json{{"id", "inst"}, {"kind", "mod"}, {"file", "a.jar"}, {"enabled", false}});
    EXPECT_EQ(off.error(), "Close the game before changing mods.");
    auto removed = harness.call("remove_content", Json{{"id", "inst"}, {"kind", "mod"}, {"file", "a.jar"}});
    EXPECT_EQ(removed.error(), "Close the game before removing mods.");
    EXPECT_TRUE(fs::exists(dir / "mods" / "a.jar"));
    // Lifts the running mark so that the refusals below come from the bad kind and not from the
    // open game.
    harness.app.games.remove_running("inst", nullptr);

    // An object whose value is not null, an empty object, a number and a name in the wrong case:
    // none of them is a valid kind. Only the start of the error is compared, since the rest
    // depends on the value.
    for (const char* kind : {R"({"mod":1})", "{}", "5", R"("Mod")"}) {
        SCOPED_TRACE(kind);
        auto refused =
            harness.call("set_content_enabled",
                         Json{{"id", "inst"}, {"kind", Json::parse(kind)}, {"file", "a.jar"}, {"enabled", false}});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().rfind("invalid args `kind` for command `set_content_enabled`: ", 0), 0u)
            << refused.error();
    }
    EXPECT_TRUE(fs::exists(dir / "mods" / "a.jar"));

    // {"mod":null} is accepted as another spelling of "mod". The reply is the file's new name,
    // which the caller needs for later commands.
    auto switched = harness.call(
        "set_content_enabled",
        Json{{"id", "inst"}, {"kind", Json::parse(R"({"mod":null})")}, {"file", "a.jar"}, {"enabled", false}});
    ASSERT_TRUE(switched) << switched.error();
    EXPECT_EQ(*switched, "a.jar.disabled");
}

TEST_F(ContentItemCommands, RemovalDropsTheKeyOnlyAfterTheFileIsGone) {
    // Kept to show that a failed removal leaves the record's text unchanged.
    std::string before = read_text(dir / "corvanel.json");
    auto missing = harness.call("remove_content", Json{{"id", "inst"}, {"kind", "mod"}, {"file", "gone.jar"}});
    EXPECT_EQ(missing.error(), "remove gone.jar: No such file or directory");
    EXPECT_EQ(read_text(dir / "corvanel.json"), before);

    auto removed = harness.call("remove_content", Json{{"id", "inst"}, {"kind", "mod"}, {"file", "a.jar"}});
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(*removed, nullptr);
    EXPECT_FALSE(fs::exists(dir / "mods" / "a.jar"));
    // mods/a.jar was the fixture's sole content entry, so dropping its key leaves the map empty.
    EXPECT_TRUE(saved().content.empty());
}

TEST_F(ContentItemCommands, FreezeKeysAndTheDroppedUpdateCheck) {
    harness.app.update_checks["inst"] = {};
    // The key that gets frozen is the project id when one is given, and otherwise the file name
    // without its .disabled endings. The file name is sent either way.
    auto freeze = [&](const Json& project, const std::string& file, bool frozen) {
        auto reply = harness.call("set_frozen",
                                  Json{{"id", "inst"}, {"file", file}, {"projectId", project}, {"frozen", frozen}});
        EXPECT_TRUE(reply) << reply.error();
    };
    // Both endings are stripped, giving the key x.jar. Freezing x.jar again two calls later
    // therefore adds no second entry.
    freeze(nullptr, "x.jar.disabled.disabled", true);
    EXPECT_FALSE(harness.app.update_checks.contains("inst"));
    freeze(nullptr, "x.jar", true);
    freeze("P", "whatever.jar", true);
    // An empty project id is not null, so it is used as the key and "" is stored rather than
    // y.jar.
    freeze("", "y.jar", true);
    EXPECT_EQ(saved().frozen, (std::vector<std::string>{"x.jar", "P", ""}));
    // One .disabled ending also maps to x.jar, so a mod frozen while switched on can be released
    // while switched off.
    freeze(nullptr, "x.jar.disabled", false);
    EXPECT_EQ(saved().frozen, (std::vector<std::string>{"P", ""}));
}

TEST_F(ContentItemCommands, CheckModsRepliesTheIssues) {
    auto none = harness.call("check_mods", Json{{"id", "inst"}});
    ASSERT_TRUE(none) << none.error();
    EXPECT_EQ(*none, Json::array());
    auto missing = harness.call("check_mods", Json{{"id", "nope"}});
    ASSERT_FALSE(missing);
    // The message goes on with a path in the temporary folder, so only its fixed start is
    // compared.
    EXPECT_EQ(missing.error().rfind("no corvanel.json in ", 0), 0u);
}

TEST_F(ContentItemCommands, DatapackWorldsAreCheckedBeforeAnyTask) {
    // The instance "nope" does not exist, so getting "Pick a world." shows that the world's name
    // is checked before the instance is looked up.
    for (const char* world : {"", "..", "a/b", "a:b", "a\\b"}) {
        SCOPED_TRACE(world);
        auto refused = harness.call(
            "install_datapack",
            Json{{"id", "nope"}, {"projectId", "dp"}, {"title", "T"}, {"world", world}, {"versionId", nullptr}});
        EXPECT_EQ(refused.error(), "Pick a world.");
    }
    // Here level.dat is a directory, which must not count as a world; Empty World has no
    // level.dat, and Nowhere has no folder at all.
    fs::create_directories(dir / "saves" / "Folder World" / "level.dat");
    fs::create_directories(dir / "saves" / "Empty World");
    for (const char* world : {"Empty World", "Folder World", "Nowhere"}) {
        SCOPED_TRACE(world);
        auto refused = harness.call(
            "install_datapack",
            Json{{"id", "inst"}, {"projectId", "dp"}, {"title", "T"}, {"world", world}, {"versionId", nullptr}});
        EXPECT_EQ(refused.error(), "That world is not in this instance.");
    }
    // The refusals are the command's own replies: no task finished and nothing was requested from
    // the server.
    EXPECT_TRUE(harness.shell.events_named("task-done").empty());
    EXPECT_EQ(fake.request_count(), 0u);
}

// Builds one version object as text. The arguments are pasted in unescaped, so id and type must
// need no JSON escaping and files must already be a JSON array.
std::string datapack_version(const std::string& id, const std::string& type, const std::string& files) {
    return R"({"id":")" + id + R"(","project_id":"dp","version_number":"1","version_type":")" + type + R"(","files":)" +
           files + "}";
}

// The size follows from body, but sha512 is passed separately so that a test can make the two
// disagree. The sha1 is a dummy "x"; the install below succeeds all the same, so the SHA-512 is
// what gets checked.
std::string file_json(const std::string& url, const std::string& name, bool primary, const std::string& body,
                      const std::string& sha512) {
    return R"({"url":")" + url + R"(","filename":")" + name + R"(","primary":)" + (primary ? "true" : "false") +
           R"(,"size":)" + std::to_string(body.size()) + R"(,"hashes":{"sha512":")" + sha512 + R"(","sha1":"x"}})";
}

TEST_F(ContentItemCommands, DatapackTakesTheFirstReleasesPrimaryFile) {
    write_text(dir / "saves" / "My World" / "level.dat", "nbt");
    std::string body = "datapack bytes";
    fake.server.serve("/files/pack.zip", body);
    // The slash and the colon are dropped from the file name, so sub/dir:pack.zip is stored as
    // subdirpack.zip and cannot create a folder.
    std::string good = file_json(fake.server.url("/files/pack.zip"), "sub/dir:pack.zip", true, body,
                                 digest_hex(HashKind::sha512, body));
    std::string other = file_json(fake.server.url("/files/other.zip"), "other.zip", false, "x", "00");
    // v0 comes first but is a beta, and v2 is a later release, so v1 must win. Within v1 the
    // non-primary file is listed first, so picking by position would fetch other.zip, which is not
    // served.
    fake.get("/project/dp/version", "[" + datapack_version("v0", "beta", "[" + other + "]") + "," +
                                        datapack_version("v1", "release", "[" + other + "," + good + "]") + "," +
                                        datapack_version("v2", "release", "[" + other + "]") + "]");
    auto done = datapack(Json{
        {"id", "inst"}, {"projectId", "dp"}, {"title", "Cool Pack"}, {"world", "My World"}, {"versionId", nullptr}});
    EXPECT_EQ(done["label"], "Adding Cool Pack to My World");
    EXPECT_EQ(done["ok"], true) << done.dump();
    EXPECT_EQ(done["result"].dump(), R"({"datapack":"subdirpack.zip","instance_id":"inst","world":"My World"})");
    EXPECT_EQ(read_text(dir / "saves" / "My World" / "datapacks" / "subdirpack.zip"), body);
    auto requests = fake.server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].path, "/v2/project/dp/version");
    // Decodes to loaders=["datapack"] and game_versions=["1.21.4"], the latter taken from the
    // instance's record.
    EXPECT_EQ(requests[0].query, "loaders=%5B%22datapack%22%5D&game_versions=%5B%221.21.4%22%5D");
}

TEST_F(ContentItemCommands, DatapackFailuresLeaveTheWorldAsItWas) {
    // The world is valid, so the command accepts each call below and the failure has to come from
    // the task.
    write_text(dir / "saves" / "W" / "level.dat", "nbt");
    write_text(dir / "saves" / "W" / "datapacks" / "pack.zip", "old");
    // The served body is the same 8 bytes the version announces, so the size agrees and only the
    // digest, made from "expected", is wrong.
    fake.server.serve("/files/pack.zip", "tampered");
    fake.get("/project/empty/version", "[]");
    fake.get("/version/tampered", datapack_version("tampered", "release",
                                                   "[" +
                                                       file_json(fake.server.url("/files/pack.zip"), "pack.zip", true,
                                                                 "tampered", digest_hex(HashKind::sha512, "expected")) +
                                                       "]"));
    fake.get("/version/plain",
             datapack_version("plain", "release",
                              "[" + file_json("http://127.0.0.1:1/pack.zip", "pack.zip", true, "x", "00") + "]"));
    // Once the slash and the colon are dropped, "/..:" becomes "..", so the name has to be judged
    // after the stripping and not before.
    fake.get("/version/dots",
             datapack_version("dots", "release",
                              "[" + file_json(fake.server.url("/files/pack.zip"), "/..:", true, "x", "00") + "]"));
    fake.get("/version/nofile", datapack_version("nofile", "release", "[]"));
    // Offers only a sha256, which the install does not accept as a hash to check against.
    fake.get("/version/nodigest", datapack_version("nodigest", "release",
                                                   R"([{"url":")" + fake.server.url("/files/pack.zip") +
                                                       R"(","filename":"pack.zip","primary":true,"size":8,)"
                                                       R"("hashes":{"sha256":"00"}}])"));
    struct Case {
        Json version;
        std::string project, error;
    };
    // A null version makes the task pick from the project's version list, which is empty here; a
    // given id is fetched directly from /version/<id>.
    const Case cases[] = {
        {nullptr, "empty", "No datapack build for Minecraft 1.21.4"},
        {"tampered", "dp", "download failed: " + fake.server.url("/files/pack.zip") + ": hash mismatch"},
        {"plain", "dp", "refusing a download that is not over https: http://127.0.0.1:1/pack.zip"},
        {"dots", "dp", "bad file name: .."},
        {"nofile", "dp", "This datapack version has no file"},
        {"nodigest", "dp", "pack.zip has no hash"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version.dump());
        auto done = datapack(
            Json{{"id", "inst"}, {"projectId", c.project}, {"title", "T"}, {"world", "W"}, {"versionId", c.version}});
        EXPECT_EQ(done["ok"], false);
        EXPECT_EQ(done["error"], c.error);
        // The old pack has the same name as most of the downloads, so it would be lost if a file
        // were put in place before its checks pass.
        EXPECT_EQ(read_text(dir / "saves" / "W" / "datapacks" / "pack.zip"), "old");
    }
}

}  // namespace
}  // namespace corvanel
