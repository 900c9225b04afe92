#include <gtest/gtest.h>

#include <future>
#include <set>

#include "app/content.hpp"
#include "core/content/updates.hpp"
#include "core/instances/list.hpp"
#include "core/support/digest.hpp"
#include "tests/core/content/modrinth_fake.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;
using testing::ModrinthFake;
using testing::read_text;
using testing::Reply;
using testing::TempDir;
using testing::TestServer;
using testing::write_text;

// A newer build's file as the CDN serves it and as the reply describes it.
struct NewFile {
    NewFile(std::string filename, std::string bytes, bool sha512 = true, std::string served = {},
            std::string scheme = "https")
        : filename(std::move(filename)),
          bytes(std::move(bytes)),
          sha512(sha512),
          served(std::move(served)),
          scheme(std::move(scheme)) {}
    std::string filename;
    std::string bytes;
    bool sha512;
    std::string served;  // what the CDN answers instead, when set
    std::string scheme;
};

class UpdateCommands : public ::testing::Test {
protected:
    ModrinthFake fake{TestServer::Tls::on};  // the API and the CDN, over https
    TempDir data;
    CommandHarness harness;
    fs::path dir;
    InstanceMeta meta;
    std::atomic<std::uint64_t> now{1'700'000'000'000};

    std::mutex lock;
    std::map<std::string, std::string> replies;  // loader → reply body
    std::map<std::string, int> statuses;         // loader → status, 200 unless set

    void SetUp() override {
        harness.app.http_client = fake.http;
        harness.app.endpoints.modrinth_api = fake.api();
        harness.app.data_dir = data.path();
        harness.app.clock = [this] { return now.fetch_add(1); };
        dir = instance_dir(data.path(), "inst");
        meta.id = "inst", meta.name = "I", meta.minecraft = "1.21.4", meta.fabric_loader = "0.16.9";
        meta.preset = "blank";
        fs::create_directories(dir);
        fake.server.post("/v2/version_files/update", [this](const httplib::Request& request, httplib::Response& out) {
            std::string loader = Json::parse(request.body)["loaders"][0];
            std::lock_guard guard(lock);
            out.status = statuses.contains(loader) ? statuses[loader] : 200;
            out.set_content(replies.contains(loader) ? replies[loader] : "{}", "application/json");
        });
    }

    // An installed item with a reference, and the newer version the service offers for it.
    void install(const std::string& file, const std::string& title, const NewFile& next,
                 std::optional<std::string> icon = std::nullopt, ContentKind kind = ContentKind::mod) {
        std::string folder(content_kind_folder(kind));
        write_text(dir / folder / file, "old " + file);
        std::string project = "p-" + title;
        meta.content[content_key(folder, file)] = ContentRef{project, "v1-" + title, "1.0", title, icon, kind};
        std::string sha1 = *file_digest_hex(HashKind::sha1, dir / folder / file);
        std::string cdn = "/cdn/" + next.filename;
        fake.server.serve(cdn, next.served.empty() ? next.bytes : next.served);
        Json hashes = {{"sha1", digest_hex(HashKind::sha1, next.bytes)}};
        if (next.sha512) hashes["sha512"] = digest_hex(HashKind::sha512, next.bytes);
        std::string url = next.scheme + "://127.0.0.1:" + std::to_string(fake.server.port()) + cdn;
        Json main = Json::object();
        main["url"] = url;
        main["filename"] = next.filename;
        main["primary"] = true;
        main["size"] = next.bytes.size();
        main["hashes"] = hashes;
        Json version = Json::object();
        version["id"] = "v2-" + title;
        version["project_id"] = project;
        version["version_number"] = "2.0";
        version["version_type"] = "release";
        version["files"] = Json::array();
        version["files"].push_back(main);
        std::string loader = Json::parse(loaders_value(kind))[0];
        std::lock_guard guard(lock);
        Json reply = replies.contains(loader) ? Json::parse(replies[loader]) : Json::object();
        reply[sha1] = version;
        replies[loader] = reply.dump();
    }

    // Holds the CDN's answer for `file` until `release` is set; `arrived` tells
    // that the request came.
    struct HeldFile {
        std::promise<void> arrived, release;
    };
    void hold(const std::string& file, std::string bytes, HeldFile& held) {
        auto released = held.release.get_future().share();
        fake.server.get("/cdn/" + file, [&held, released, bytes](const httplib::Request&, httplib::Response& out) {
            held.arrived.set_value();
            released.wait_for(testing::hang_guard);
            out.set_content(bytes, "application/octet-stream");
        });
    }
    static bool came(HeldFile& held) {
        return held.arrived.get_future().wait_for(testing::hang_guard) == std::future_status::ready;
    }

    Reply check() {
        EXPECT_TRUE(save_instance_meta(dir, meta));
        return harness.call("check_updates", Json{{"id", "inst"}});
    }
    InstanceMeta saved() { return *load_instance_meta(dir); }

    // Starts the command and waits for its task; the task-done payload.
    Json run(const std::string& command, const std::vector<std::string>& files) {
        auto reply = harness.call(command, Json{{"id", "inst"}, {"files", files}});
        EXPECT_TRUE(reply) << reply.error();
        if (!reply) return Json();
        return done(reply->get<std::string>());
    }
    Json done(const std::string& task) {
        EXPECT_TRUE(harness.shell.wait_for_event("task-done", task));
        for (const auto& event : harness.shell.events_named("task-done"))
            if (event.payload["id"] == task) return event.payload;
        return Json();
    }
};

TEST_F(UpdateCommands, CheckRepliesRowsAndAFailedKindKeepsTheLastList) {
    install("a.jar", "A", {"a-2.jar", "new a"});
    install("r.zip", "R", {"r-2.zip", "new r"}, std::nullopt, ContentKind::resourcepack);
    ASSERT_TRUE(save_instance_meta(dir, meta));
    std::string before_check = read_text(dir / "corvanel.json");

    auto rows = check();
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(dump_compact(*rows),
              R"([{"kind":"mod","file":"a.jar","title":"A","current":"1.0","latest":"2.0"},)"
              R"({"kind":"resourcepack","file":"r.zip","title":"R","current":"1.0","latest":"2.0"}])");
    EXPECT_EQ(read_text(dir / "corvanel.json"), before_check);  // the hashes it computed are not kept

    statuses["minecraft"] = 500;
    auto failed = harness.call("check_updates", Json{{"id", "inst"}});
    EXPECT_EQ(failed.error(), "HTTP status 500 Internal Server Error");
    EXPECT_EQ(harness.app.update_checks.at("inst").size(), 2u);

    statuses.clear();
    replies.clear();
    auto empty = harness.call("check_updates", Json{{"id", "inst"}});
    EXPECT_EQ(dump_compact(*empty), "[]");
    EXPECT_TRUE(harness.app.update_checks.at("inst").empty());
}

TEST_F(UpdateCommands, UpdateAllBacksUpThenReportsEveryItemWithTheLabelCounted) {
    install("a.jar", "A", {"a-2.jar", "new a"});
    install("b.jar", "B", {"b-2.jar", "new b"});
    install("c.jar", "C", {"c-2.jar", "new c"});
    auto nothing = harness.call("update_all", Json{{"id", "inst"}, {"files", {"a.jar"}}});
    EXPECT_EQ(nothing.error(), "Nothing to update. Check for updates again.");
    ASSERT_TRUE(check());

    auto unknown = harness.call("update_all", Json{{"id", "inst"}, {"files", {"zzz.jar"}}});
    EXPECT_EQ(unknown.error(), "Nothing to update. Check for updates again.");

    auto one = run("update_all", {"b.jar", "b.jar"});
    std::string backup_id = "mods-" + std::to_string(one["result"]["backup"]["at_ms"].get<std::uint64_t>());
    EXPECT_EQ(dump_compact(one), R"({"id":")" + one["id"].get<std::string>() +
                                     R"(","label":"Updating 1 item","ok":true,"result":{"backup":{"at_ms":)" +
                                     backup_id.substr(5) + R"(,"bytes":27,"files":3,"id":")" + backup_id +
                                     R"(","reason":"Before updating 1 item"},"failed":[],"instance_id":"inst",)"
                                     R"("updated":[{"from":"1.0","title":"B","to":"2.0"}]}})");
    // The backup holds the files as they were before the update.
    EXPECT_EQ(read_text(dir / ".corvanel" / "backups" / backup_id / "mods" / "b.jar"), "old b.jar");
    EXPECT_FALSE(fs::exists(dir / "mods" / "b.jar"));
    EXPECT_EQ(read_text(dir / "mods" / "b-2.jar"), "new b");

    // The findings stay until the next check: b's is applied again, its file already in place.
    auto three = run("update_all", {"c.jar", "a.jar", "b.jar"});
    EXPECT_EQ(three["label"], "Updating 3 items");
    EXPECT_EQ(three["result"]["backup"]["reason"], "Before updating 3 items");
    EXPECT_EQ(three["result"]["updated"].size(), 3u);
    EXPECT_EQ(three["result"]["failed"], Json::array());
    auto after = saved();
    EXPECT_EQ(after.mods_backups.size(), 2u);
    EXPECT_EQ(after.content.at("mods/b-2.jar").version_id, "v2-B");
    EXPECT_EQ(after.content.at("mods/a-2.jar").version_id, "v2-A");
    EXPECT_EQ(after.content.at("mods/c-2.jar").version_id, "v2-C");
}

TEST_F(UpdateCommands, TheNewFileTakesTheOldOnesStateAndReference) {
    install("a.jar.disabled", "A", {"a-2.jar", "new a"}, "https://i/a.png");
    install("same.jar", "S", {"same.jar", "new same"});
    install("off.jar.disabled", "O", {"off.jar", "new off"});
    ASSERT_TRUE(check());
    auto result = run("update_all", {"a.jar.disabled", "same.jar", "off.jar.disabled"});
    EXPECT_EQ(result["result"]["failed"], Json::array()) << result.dump();

    EXPECT_EQ(read_text(dir / "mods" / "a-2.jar.disabled"), "new a");
    EXPECT_FALSE(fs::exists(dir / "mods" / "a.jar.disabled"));
    EXPECT_FALSE(fs::exists(dir / "mods" / "a-2.jar"));
    EXPECT_EQ(read_text(dir / "mods" / "same.jar"), "new same");
    // Same name, switched off: replaced in place, still off.
    EXPECT_EQ(read_text(dir / "mods" / "off.jar.disabled"), "new off");
    EXPECT_FALSE(fs::exists(dir / "mods" / "off.jar"));

    auto after = saved();
    EXPECT_FALSE(after.content.contains("mods/a.jar"));
    EXPECT_FALSE(after.hash_cache.contains("mods/a.jar"));
    EXPECT_EQ(after.content.at("mods/a-2.jar"),
              (ContentRef{"p-A", "v2-A", "2.0", "A", "https://i/a.png", ContentKind::mod}));
    EXPECT_EQ(after.content.at("mods/same.jar").version_id, "v2-S");
    EXPECT_EQ(after.content.at("mods/off.jar").version_id, "v2-O");
}

TEST_F(UpdateCommands, AFailedItemChangesNothingOfItsOwn) {
    install("hash.jar", "Hash", {"hash-2.jar", "new", true, "bad"});
    install("nosha.jar", "NoSha", {"nosha-2.jar", "new", false});
    install("plain.jar", "Plain", {"plain-2.jar", "new", true, "", "http"});
    install("name.jar", "Name", {"..", "new"});
    ASSERT_TRUE(check());
    std::string refs = write_content_map(saved().content);
    auto result = run("update_all", {"hash.jar", "nosha.jar", "plain.jar", "name.jar"});
    EXPECT_TRUE(result["ok"]);
    EXPECT_EQ(result["result"]["updated"], Json::array());
    auto failed = result["result"]["failed"];
    ASSERT_EQ(failed.size(), 4u);
    EXPECT_NE(failed[0]["error"].get<std::string>().find("hash mismatch"), std::string::npos) << failed[0];
    // In listing order, by title: Hash, Name, NoSha, Plain.
    EXPECT_EQ(failed[1]["error"], "bad file name: ..");
    EXPECT_EQ(failed[2]["error"], "update file has no sha512");
    EXPECT_EQ(failed[3]["error"].get<std::string>().rfind("refusing a download that is not over https", 0), 0u);
    EXPECT_EQ(write_content_map(saved().content), refs);
    for (const char* file : {"hash.jar", "nosha.jar", "plain.jar", "name.jar"})
        EXPECT_EQ(read_text(dir / "mods" / file), std::string("old ") + file);
    EXPECT_FALSE(fs::exists(dir / "mods" / "hash-2.jar"));
}

TEST_F(UpdateCommands, ChangesSavedDuringARunSurviveAndOtherChangesWait) {
    install("a.jar", "A", {"a-2.jar", "new a"});
    install("b.jar", "B", {"b-2.jar", "new b"});
    HeldFile held;
    hold("b-2.jar", "new b", held);
    ASSERT_TRUE(check());
    auto started = harness.call("update_all", Json{{"id", "inst"}, {"files", {"a.jar", "b.jar"}}});
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(came(held));

    auto frozen = harness.call("set_frozen", Json{{"id", "inst"}, {"file", "x.jar"}, {"frozen", true}});
    ASSERT_TRUE(frozen) << frozen.error();
    auto rollback = harness.call("rollback_mods", Json{{"id", "inst"}, {"backupId", "mods-1"}});
    EXPECT_EQ(rollback.error(), mods_change_busy_text);
    auto again = harness.call("apply_updates", Json{{"id", "inst"}, {"files", {"a.jar"}}});
    EXPECT_EQ(again.error(), mods_change_busy_text);
    held.release.set_value();

    auto result = done(started->get<std::string>());
    EXPECT_EQ(result["result"]["updated"].size(), 2u) << result.dump();
    auto after = saved();
    EXPECT_EQ(after.frozen, std::vector<std::string>{"x.jar"});
    EXPECT_EQ(after.content.at("mods/a-2.jar").version_id, "v2-A");
    EXPECT_EQ(after.content.at("mods/b-2.jar").version_id, "v2-B");
    // The run has ended: the guard is free again.
    auto refused = harness.call("update_all", Json{{"id", "inst"}, {"files", {"a.jar"}}});
    EXPECT_EQ(refused.error(), "Nothing to update. Check for updates again.");
}

TEST_F(UpdateCommands, ApplyUpdatesStopsAtTheFirstFailureKeepingWhatItReplaced) {
    install("a.jar", "A", {"a-2.jar", "new a"});
    install("b.jar", "B", {"b-2.jar", "new b", true, "bad b"});
    install("c.jar", "C", {"c-2.jar", "new c"});
    ASSERT_TRUE(check());
    auto result = run("apply_updates", {"a.jar", "b.jar", "c.jar"});
    EXPECT_EQ(result["label"], "Updating 3 items");
    EXPECT_FALSE(result["ok"]);
    EXPECT_NE(result["error"].get<std::string>().find("hash mismatch"), std::string::npos) << result.dump();
    auto after = saved();
    EXPECT_EQ(after.content.at("mods/a-2.jar").version_id, "v2-A");
    EXPECT_FALSE(after.content.contains("mods/a.jar"));
    EXPECT_EQ(after.content.at("mods/b.jar").version_id, "v1-B");
    EXPECT_EQ(after.content.at("mods/c.jar").version_id, "v1-C");
    EXPECT_EQ(read_text(dir / "mods" / "c.jar"), "old c.jar");
    EXPECT_TRUE(after.mods_backups.empty());

    auto ok = run("apply_updates", {"c.jar"});
    EXPECT_EQ(dump_compact(ok["result"]), R"({"instance_id":"inst"})");
}

TEST_F(UpdateCommands, AFailedSaveStopsTheRunBeforeTheNextFileIsPlaced) {
    install("a.jar", "A", {"a-2.jar", "new a"});
    install("b.jar", "B", {"b-2.jar", "new b"});
    install("c.jar", "C", {"c-2.jar", "new c"});
    HeldFile held;
    hold("a-2.jar", "new a", held);
    ASSERT_TRUE(check());
    auto started = harness.call("apply_updates", Json{{"id", "inst"}, {"files", {"a.jar", "b.jar", "c.jar"}}});
    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(came(held));
    // A's save then fails while B's file is being fetched.
    write_text(dir / "corvanel.json", "not a record");
    held.release.set_value();

    auto result = done(started->get<std::string>());
    EXPECT_FALSE(result["ok"]) << result.dump();
    EXPECT_EQ(result["error"], "expected value at line 1 column 1");
    // A is in place as the failed save left it; B's fetched file went with the run, C was never fetched.
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir / "mods")) names.insert(entry.path().filename().string());
    EXPECT_EQ(names, (std::set<std::string>{"a-2.jar", "b.jar", "c.jar"}));
    EXPECT_EQ(read_text(dir / "mods" / "b.jar"), "old b.jar");
    EXPECT_EQ(read_text(dir / "corvanel.json"), "not a record");
}

TEST_F(UpdateCommands, RefuseWhileTheGameRunsOrAnotherModsChangeIsUnderWay) {
    install("a.jar", "A", {"a-2.jar", "new a"});
    ASSERT_TRUE(check());
    harness.app.games.add_running("inst", nullptr);
    for (const char* command : {"update_all", "apply_updates"}) {
        auto refused = harness.call(command, Json{{"id", "inst"}, {"files", {"a.jar"}}});
        EXPECT_EQ(refused.error(), "Close the game before updating mods.");
    }
    harness.app.games.remove_running("inst", nullptr);
    {
        auto rollback = begin_mods_change(harness.app, "inst");
        ASSERT_TRUE(rollback);
        auto refused = harness.call("update_all", Json{{"id", "inst"}, {"files", {"a.jar"}}});
        EXPECT_EQ(refused.error(), mods_change_busy_text);
    }
    EXPECT_EQ(read_text(dir / "mods" / "a.jar"), "old a.jar");
    EXPECT_TRUE(run("update_all", {"a.jar"})["ok"]);
}

}  // namespace
}  // namespace corvanel
