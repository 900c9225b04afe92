/*
 * Tests the commands that list game versions and Java runtimes, install Java, switch the Fabric
 * Loader and repair an instance, with loopback servers in place of the real services. Quick
 * commands answer directly, while long ones return a task id and report their outcome later in a
 * `task-done` event, so those tests wait for the event before they look at the disk. The fixtures
 * build on each other: the base one supplies server, harness and data folder, the next a Fabric
 * world with instances, and the last adds mod content and a client build. Held requests freeze an
 * install midway to show that the storage cleaner waits for it.
 */
#include "app/commands/game.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/game/repair.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "core/instances/spec.hpp"
#include "core/net/download.hpp"
#include "tests/core/content/content_world.hpp"
#include "tests/core/game/archive_fixtures.hpp"
#include "tests/core/game/game_fixture.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::TestServer;

// Three releases, of which the list command is expected to return the first two: 1.20.6 must be
// left out.
const std::string manifest_text =
    R"({"versions":[)"
    R"({"id":"1.21.1","type":"release","url":"u","sha1":"s","releaseTime":"2024-08-08T12:24:45+00:00"},)"
    R"({"id":"1.21","type":"release","url":"u","sha1":"s","releaseTime":"2024-06-13T08:24:03+00:00"},)"
    R"({"id":"1.20.6","type":"release","url":"u","sha1":"s","releaseTime":"2024-04-29T12:28:49+00:00"}]})";

class GameCommands : public ::testing::Test {
protected:
    // Derived fixtures call this first and then replace the endpoints or the client, so their
    // settings win.
    void SetUp() override {
        h.app.data_dir = data.path();
        h.app.http_client = *build_http_client();
        h.app.endpoints.version_manifest_url = server.url("/mc/game/version_manifest_v2.json");
    }

    // Adoptium on this server offers a Java 21 at "/jre.tar.gz"; the archive it names.
    std::string publish_java_21() {
        // This publishes the listing alone. The caller has to serve the returned archive, either
        // at once or as a held request.
        std::string archive = testing::make_tar_gz(testing::fake_java_home("jdk-21.0.5+11-jre", "21.0.5"));
        server.serve("/v3/assets/latest/21/hotspot",
                     testing::adoptium_java_21_reply(archive, server.url("/jre.tar.gz")), "application/json");
        h.app.endpoints.adoptium_api = server.base_url();
        return archive;
    }
    // A request held until `release` is set; `arrived` tells that it came.
    struct Held {
        // A promise can be set once, so a Held serves a single pause. `came` guards `arrived` when
        // the same path is requested again.
        std::promise<void> arrived, release;
        std::atomic<bool> came{false};
    };
    void hold(const std::string& path, std::string body, Held& held) {
        // A future can be taken from its promise once. The shared form can be copied into the
        // handler and waited on for every request.
        auto released = held.release.get_future().share();
        // `held` is captured by reference, so it must live until the task has finished its
        // requests. The body is copied because the parameter is gone by then.
        server.get(path, [&held, released, body](const httplib::Request&, httplib::Response& out) {
            // The first request finds false and sets the promise. A second one finds true and
            // skips it, since setting a promise twice throws.
            if (!held.came.exchange(true)) held.arrived.set_value();
            // The wait has a limit, so a test that does not release the request cannot block the
            // server for good.
            released.wait_for(testing::hang_guard);
            out.set_content(body, "application/octet-stream");
        });
    }
    // Starts the task and, while its held request waits, asks the storage
    // cleaner, which must wait for the install; then lets the task finish.
    void expect_the_cleaner_to_wait(const std::string& command, const Json& args, Held& held) {
        auto id = h.call(command, args);
        // Waiting for the request first makes sure the task is inside its install when the counter
        // is read and the cleaner is asked.
        bool came = held.arrived.get_future().wait_for(testing::hang_guard) == std::future_status::ready;
        std::uint32_t during = h.app.installs_running.load();
        auto clean = h.call("storage_clean", {{"groups", Json::array({"versions", "libraries", "java"})}});
        // Release before the first assertion: ASSERT_TRUE leaves the function at once and would
        // otherwise keep the request waiting until the time limit.
        held.release.set_value();
        ASSERT_TRUE(id) << id.error();
        EXPECT_TRUE(came);
        EXPECT_EQ(during, 1u);
        EXPECT_EQ(clean, tl::unexpected(std::string("Wait for the installs in progress to finish first.")));
        ASSERT_TRUE(h.shell.wait_for_event("task-done", id->get<std::string>()));
        EXPECT_EQ(h.shell.events_named("task-done").back().payload["ok"], true);
        // Read right after the event without any further wait, so the task must lower the counter
        // before it reports that it is done.
        EXPECT_EQ(h.app.installs_running.load(), 0u);
    }

    testing::TempDir data;
    TestServer server;
    testing::CommandHarness h;
};

TEST_F(GameCommands, MinecraftVersionsFetchesOnceAndKeepsTheList) {
    // The handler runs on a server thread while the test changes the status, hence the atomic.
    std::atomic<int> answer{500};
    server.get("/mc/game/version_manifest_v2.json", [&](const httplib::Request&, httplib::Response& response) {
        response.status = answer.load();
        response.set_content(answer.load() == 200 ? manifest_text : "down", "application/json");
    });

    // A failed first call stores nothing, so the next one fetches again.
    auto failed = h.call("minecraft_versions");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "GET " + h.app.endpoints.version_manifest_url + ": HTTP status 500 Internal Server Error");
    // An empty cache, not a stored failure, is what lets the next call try again.
    EXPECT_FALSE(h.app.version_cache);

    answer = 200;
    auto first = h.call("minecraft_versions");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->dump(), R"([{"id":"1.21.1","release_time":"2024-08-08T12:24:45+00:00"},)"
                             R"({"id":"1.21","release_time":"2024-06-13T08:24:03+00:00"}])");
    // One hit for the failed call and one for the good one.
    EXPECT_EQ(server.hits("/mc/game/version_manifest_v2.json"), 2);

    // Later calls answer from memory, even when the manifest has changed.
    answer = 500;
    // The server would now answer 500. An equal list and an unchanged hit count show that it was
    // not asked.
    auto second = h.call("minecraft_versions");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(server.hits("/mc/game/version_manifest_v2.json"), 2);
}

// Having no versions must not be taken for having fetched nothing, or each call would go to the
// server again.
TEST_F(GameCommands, AnEmptyListIsKeptLikeAnyOther) {
    server.serve("/mc/game/version_manifest_v2.json", R"({"versions":[]})");
    EXPECT_EQ(h.call("minecraft_versions")->dump(), "[]");
    EXPECT_EQ(h.call("minecraft_versions")->dump(), "[]");
    EXPECT_EQ(server.hits("/mc/game/version_manifest_v2.json"), 1);
}

TEST_F(GameCommands, JavaRuntimesListsTheInstalledOnes) {
    EXPECT_EQ(h.call("java_runtimes")->dump(), "[]");
    // The folder names run against the versions: `b` holds Java 21 and `a` holds Java 8, so a list
    // sorted by folder name would fail here.
    for (auto [folder, version] : {std::pair{"b", "21.0.5+11"}, std::pair{"a", "1.8.0_392"}}) {
        fs::path home = data / "runtimes" / folder;
        for (const char* file : {"bin/java", "lib/jvm.cfg", "lib/modules"}) testing::write_text(home / file, "x");
        testing::write_text(home / "release", std::string("JAVA_VERSION=\"") + version + "\"\n");
    }
    auto listed = h.call("java_runtimes");
    ASSERT_TRUE(listed) << listed.error();
    std::string runtimes = (data / "runtimes").string();
    // In the old numbering the major version is the second number: 1.8.0_392 gives 8, while
    // 21.0.5+11 gives 21.
    EXPECT_EQ(listed->dump(), R"([{"version":"21.0.5+11","major":21,"path":")" + runtimes +
                                  R"(/b/bin/java"},{"version":"1.8.0_392","major":8,"path":")" + runtimes +
                                  R"(/a/bin/java"}])");
}

TEST_F(GameCommands, InstallJavaReportsOnlyTheVersion) {
    server.serve("/jre.tar.gz", publish_java_21());

    auto id = h.call("install_java", {{"major", 21}});
    ASSERT_TRUE(id) << id.error();
    ASSERT_TRUE(h.shell.wait_for_event("task-done", id->get<std::string>()));
    auto done = h.shell.events_named("task-done").back().payload;
    // The whole payload is compared, so a path or any other extra field in the result would fail
    // the test.
    EXPECT_EQ(done.dump(), R"({"id":")" + id->get<std::string>() +
                               R"(","label":"Getting Java 21","ok":true,"result":{"version":"21.0.5"}})");

    // No matching build is found out inside the task: the command itself still succeeds and the
    // error arrives with the event. The expected text names Linux x64, so it holds on that
    // platform.
    server.serve("/v3/assets/latest/8/hotspot", "[]", "application/json");
    auto failing = h.call("install_java", {{"major", 8}});
    ASSERT_TRUE(failing);
    ASSERT_TRUE(h.shell.wait_for_event("task-done", failing->get<std::string>()));
    EXPECT_EQ(h.shell.events_named("task-done").back().payload["error"], "no Temurin 8 JRE for linux x64");

    // A negative major version is refused by the call itself, so there is no task to wait for.
    EXPECT_FALSE(h.call("install_java", {{"major", -1}}));
}

TEST_F(GameCommands, InstallJavaHoldsOffTheStorageCleanerUntilItEnds) {
    Held download;
    // The archive is held, not the listing, so the cleaner is asked in the middle of the download.
    hold("/jre.tar.gz", publish_java_21(), download);
    expect_the_cleaner_to_wait("install_java", {{"major", 21}}, download);
}

class FabricCommands : public GameCommands {
protected:
    // The base setup has to run first, because the world's endpoints replace the whole set that it
    // fills in.
    void SetUp() override {
        GameCommands::SetUp();
        h.app.endpoints = world.endpoints();
    }
    // An instance of the world's version with a Java of its own.
    fs::path add_instance(const std::string& id) {
        // All instances of a test share this one Java folder. The override below points the record
        // at it.
        fs::path home = data / "java";
        for (const char* file : {"bin/java", "lib/jvm.cfg", "lib/modules"}) testing::write_text(home / file, "x");
        InstanceMeta meta;
        meta.id = id;
        meta.name = id;
        meta.minecraft = world.minecraft;
        meta.fabric_loader = "0.16.9";
        meta.java_override = home / "bin" / "java";
        fs::path dir = instance_dir(data.path(), id);
        fs::create_directories(dir);
        // EXPECT instead of ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(save_instance_meta(dir, meta));
        return dir;
    }
    // Waits for the end of one task and returns its payload, or a null Json if the command was
    // refused or the event did not come.
    Json task_done(const testing::Reply& id) {
        EXPECT_TRUE(id) << id.error();
        if (!id) return Json();
        EXPECT_TRUE(h.shell.wait_for_event("task-done", id->get<std::string>()));
        // Several tasks may have finished in one test, so the event is picked by id and not taken
        // from the end of the list.
        for (const auto& event : h.shell.events_named("task-done"))
            if (event.payload["id"] == *id) return event.payload;
        return Json();
    }

    // Built on the base fixture's server, which is constructed earlier and destroyed later than
    // this member.
    testing::GameWorld world{server};
};

TEST_F(FabricCommands, FabricVersionsListsEveryLoaderInTheServicesOrder) {
    add_instance("a");
    world.publish();
    auto listed = h.call("fabric_versions", {{"id", "a"}});
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->dump(), R"([{"version":"0.17.0-beta_1","stable":false},{"version":"0.16.10","stable":true},)"
                              R"({"version":"0.16.9","stable":true}])");

    // Changing the world has no effect on the server until it is published again. An instance with
    // no loaders to offer gets an empty list, not an error.
    world.loaders = Json::array();
    world.publish();
    EXPECT_EQ(h.call("fabric_versions", {{"id", "a"}})->dump(), "[]");

    world.loaders = Json::array({{{"loader", {{"version", "0.1"}}}}});
    world.publish();
    auto broken = h.call("fabric_versions", {{"id", "a"}});
    ASSERT_FALSE(broken);
    // The column is where the inner object ends without the field: in
    // `[{"loader":{"version":"0.1"}}]` the first closing brace is character 28.
    EXPECT_EQ(broken.error(), "unexpected JSON from " + server.url(world.loader_list_path()) +
                                  ": missing field `stable` at line 1 column 28");

    auto missing = h.call("fabric_versions", {{"id", "nobody"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("no corvanel.json in ", 0), 0u) << missing.error();
}

TEST_F(FabricCommands, SetFabricLoaderInstallsAndRecordsTheLoader) {
    fs::path dir = add_instance("a");
    world.publish();
    auto done = task_done(h.call("set_fabric_loader", {{"id", "a"}, {"version", "0.16.10"}}));
    EXPECT_EQ(done["label"], "Switching to Fabric Loader 0.16.10");
    EXPECT_EQ(done["result"].dump(), R"({"instance_id":"a","fabric_loader":"0.16.10"})") << done.dump();
    // The instance starts with 0.16.9. Both the user's record and the installed spec must move to
    // the new loader, or they would disagree about what to start.
    EXPECT_EQ(load_instance_meta(dir)->fabric_loader, "0.16.10");
    EXPECT_EQ(load_instance_spec(dir)->fabric_loader, "0.16.10");

    // A loader the service does not know fails at its profile; the record keeps the old one.
    auto unknown = task_done(h.call("set_fabric_loader", {{"id", "a"}, {"version", "9.9.9"}}));
    EXPECT_EQ(unknown["ok"], false);
    EXPECT_EQ(unknown["error"],
              "GET " + server.url(world.loader_list_path() + "/9.9.9/profile/json") + ": HTTP status 404 Not Found");
    EXPECT_EQ(load_instance_meta(dir)->fabric_loader, "0.16.10");

    // Here the missing instance shows up as a failed task, whereas `fabric_versions` refuses the
    // call directly.
    auto no_instance = task_done(h.call("set_fabric_loader", {{"id", "nobody"}, {"version", "0.16.10"}}));
    EXPECT_EQ(no_instance["error"].get<std::string>().rfind("no corvanel.json in ", 0), 0u);
}

TEST_F(FabricCommands, SetFabricLoaderHoldsOffTheStorageCleanerUntilItEnds) {
    add_instance("a");
    world.publish();
    Held profile;
    // The loader profile is held, so the switch is still under way when the cleaner is asked.
    hold(world.profile_path(), world.profile_text(), profile);
    expect_the_cleaner_to_wait("set_fabric_loader", {{"id", "a"}, {"version", world.loader}}, profile);
}

TEST_F(FabricCommands, SetFabricLoaderChecksTheVersionsForm) {
    add_instance("a");
    world.publish();
    for (std::string good : {"0.16.10", "0.16.10+build.5", "0.17.0-beta_1"})
        EXPECT_TRUE(is_fabric_loader_version(good));
    // These cover a blank, both kinds of path tricks, a colon and a letter outside ASCII. The good
    // forms show that plus, hyphen and underscore are allowed.
    for (std::string bad : {"", "0.16 .10", "0.16/10", "../0.16", "0.16:1", "0.16.\xC3\xA9"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_fabric_loader_version(bad));
        // The command still starts a task for a malformed version, and the refusal comes as the
        // task's error.
        auto done = task_done(h.call("set_fabric_loader", {{"id", "a"}, {"version", bad}}));
        EXPECT_EQ(done["error"], bad + " is not a Fabric Loader version");
    }
    EXPECT_EQ(server.requests().size(), 0u);  // nothing read or fetched
}

TEST_F(FabricCommands, SetFabricLoaderIsRefusedWhileTheGameStartsOrRuns) {
    add_instance("a");
    h.app.games.begin_start("a");
    auto starting = h.call("set_fabric_loader", {{"id", "a"}, {"version", "0.16.10"}});
    ASSERT_FALSE(starting);
    EXPECT_EQ(starting.error(), "Close the game before changing the Fabric Loader.");
    // The start mark is taken back before the game is marked as running, so the second refusal can
    // come from the running game alone.
    h.app.games.end_start("a");
    h.app.games.add_running("a", nullptr);
    auto running = h.call("set_fabric_loader", {{"id", "a"}, {"version", "0.16.10"}});
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error(), "Close the game before changing the Fabric Loader.");
    // Both refusals happen before a task exists, so there is no event either.
    EXPECT_TRUE(h.shell.events_named("task-done").empty());
}

// Repair against the loopback game services and Modrinth, with a placeholder
// client build for the world's version.
class RepairCommands : public FabricCommands {
protected:
    // The base setup goes first, since the client and the Modrinth address set here replace its
    // values.
    void SetUp() override {
        FabricCommands::SetUp();
        h.app.http_client = content.api.http;  // trusts the test CA of the content files
        h.app.endpoints.modrinth_api = content.api.api();
        testing::write_text(build, "placeholder");
        h.app.client_builds = {{world.minecraft, build}};
        testing::write_zip(data / "fabric-api.jar", {{"fabric.mod.json", "{}"}});
        // The bytes are kept so that a test can compare the downloaded jar with exactly what was
        // published.
        fabric_api_bytes = testing::read_text(data / "fabric-api.jar");
        content.publish("fabric-api", content.version("fa1", "P7dR8mSH", "fabric-api-0.110.0.jar", fabric_api_bytes));
        content.project("P7dR8mSH", "Fabric API", "mod");
        world.publish();
    }
    // An instance on the world's versions, with mods the repair must sort out.
    fs::path add_repair_instance(const std::string& id, bool client_on = true) {
        fs::path dir = add_instance(id);
        InstanceMeta meta = *load_instance_meta(dir);
        meta.fabric_loader = world.loader;
        meta.corvanel_client = client_on;
        // Sodium is both recorded as content and listed as managed. The repair has to remove the
        // jar and both entries.
        meta.content["mods/sodium.jar"] = ContentRef{"2M01OLQq", "v", "1", "Sodium", {}, ContentKind::mod};
        meta.managed = {"2M01OLQq"};
        EXPECT_TRUE(save_instance_meta(dir, meta));
        fs::path mods = dir / "mods";
        fs::create_directories(mods);
        // The first two jars are readable archives. The empty file and the text file are damaged,
        // and the disabled one is damaged too but is not expected in the report.
        testing::write_zip(mods / "good.jar", {{"fabric.mod.json", "{}"}});
        testing::write_zip(mods / "sodium.jar", {{"fabric.mod.json", "{}"}});
        testing::write_text(mods / "zero.jar", "");
        testing::write_text(mods / "notes.jar", "some text");
        testing::write_text(mods / "damaged.jar.disabled", "some text");
        testing::write_text(mods / ("corvanel-client-" + world.minecraft + ".jar"), "an old copy");
        return dir;
    }
    // Damaged jars may be reported in any order, so both sides are compared sorted.
    static std::vector<std::string> sorted(std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::vector<std::string> sorted(const Json& names) { return sorted(names.get<std::vector<std::string>>()); }

    testing::ContentWorld content;
    std::string fabric_api_bytes;
    // `data` belongs to a base class and is therefore ready when this initializer runs.
    fs::path build = data / "client" / "corvanel-client-1.21.4.jar";
};

TEST_F(RepairCommands, RepairsGameFilesAndClientSetupAndListsDamagedJars) {
    fs::path dir = add_repair_instance("a");
    testing::write_text(dir / ".cache" / "appcds" / "java-21.jsa", "old archive");

    auto done = task_done(h.call("repair_instance", {{"id", "a"}}));
    ASSERT_EQ(done["ok"], true) << done.dump();
    EXPECT_EQ(done["label"], "Repairing a");
    auto spec = load_instance_spec(dir);
    ASSERT_TRUE(spec) << spec.error().text();
    EXPECT_GT(spec->index.size(), 0u);
    EXPECT_EQ(done["result"].begin().key(), "files");
    // The file count in the reply has to match the index of the spec that the repair saved.
    EXPECT_EQ(done["result"]["files"], spec->index.size());
    EXPECT_EQ(sorted(done["result"]["broken_mods"]), (std::vector<std::string>{"notes.jar", "zero.jar"}));

    // The whole archive folder goes, not just the old file in it.
    EXPECT_FALSE(fs::exists(dir / ".cache" / "appcds"));
    EXPECT_FALSE(fs::exists(dir / "mods" / ("corvanel-client-" + world.minecraft + ".jar")));
    EXPECT_FALSE(fs::exists(dir / "mods" / "sodium.jar"));
    EXPECT_TRUE(fs::exists(dir / "mods" / "zero.jar"));  // damaged jars are only reported
    EXPECT_EQ(testing::read_text(dir / "mods" / "fabric-api-0.110.0.jar"), fabric_api_bytes);
    auto saved = load_instance_meta(dir);
    ASSERT_TRUE(saved);
    // Clearing the jar from disk is not enough: a record left behind would still name a mod that
    // is gone.
    EXPECT_TRUE(saved->managed.empty());
    EXPECT_FALSE(saved->content.contains("mods/sodium.jar"));
    EXPECT_EQ(saved->content.at("mods/fabric-api-0.110.0.jar").project_id, "P7dR8mSH");
    // The old copy in the mods folder is removed, while the build it came from must stay for later
    // use.
    EXPECT_TRUE(fs::exists(build));

    // Again, without the cache folder and with nothing left to add.
    fs::remove(dir / "mods" / "zero.jar");
    // With both damaged jars deleted by hand, the second report must be empty.
    fs::remove(dir / "mods" / "notes.jar");
    auto again = task_done(h.call("repair_instance", {{"id", "a"}}));
    ASSERT_EQ(again["ok"], true) << again.dump();
    EXPECT_EQ(again["result"].dump(), R"({"files":)" + std::to_string(spec->index.size()) + R"(,"broken_mods":[]})");
    // Still one download after two repairs: the Fabric API jar already in place is recognized and
    // not fetched again.
    EXPECT_EQ(content.cdn.hits("/data/fabric-api-0.110.0.jar"), 1);
}

TEST_F(RepairCommands, WithTheClientOffNothingIsAddedButClientFilesAndManagedConflictsGo) {
    fs::path dir = add_repair_instance("a", false);
    auto done = task_done(h.call("repair_instance", {{"id", "a"}}));
    ASSERT_EQ(done["ok"], true) << done.dump();
    EXPECT_FALSE(fs::exists(dir / "mods" / "fabric-api-0.110.0.jar"));
    // With the client off, the repair has no reason to ask Modrinth for anything.
    EXPECT_EQ(content.api.request_count(), 0u);
    EXPECT_FALSE(fs::exists(dir / "mods" / ("corvanel-client-" + world.minecraft + ".jar")));
    EXPECT_FALSE(fs::exists(dir / "mods" / "sodium.jar"));
    EXPECT_TRUE(load_instance_meta(dir)->managed.empty());

    // The client step is the last one to name itself when nothing is added.
    TaskProgress progress;
    // Calls the repair directly, without the command, because the progress object is needed to
    // read the last stage.
    RepairRequest request{data.path(), dir, build};
    auto repaired = block_on(
        repair_instance_files(h.app.http_client, h.app.endpoints, h.app.instance_meta_locks, request, progress));
    ASSERT_TRUE(repaired) << repaired.error().text();
    EXPECT_EQ(progress.stage(), "Checking Corvanel Client");
    EXPECT_EQ(sorted(repaired->broken_mods), (std::vector<std::string>{"notes.jar", "zero.jar"}));
}

TEST_F(RepairCommands, AFailedClientStepEndsTheTaskWithoutSavingTheRecord) {
    fs::path dir = add_repair_instance("a");
    // A folder where a jar is expected makes the client step fail, after the game files step has
    // done its work.
    fs::create_directories(dir / "mods" / "corvanel-bench.jar");
    std::string before = testing::read_text(dir / "corvanel.json");
    auto done = task_done(h.call("repair_instance", {{"id", "a"}}));
    EXPECT_EQ(done["ok"], false);
    EXPECT_EQ(done["error"], "Is a directory");
    // Comparing the full text catches any partial save, such as a cleared managed list without the
    // matching content.
    EXPECT_EQ(testing::read_text(dir / "corvanel.json"), before);
    EXPECT_TRUE(fs::exists(dir / "instance.json"));  // the game files step stays done
}

TEST_F(RepairCommands, IsRefusedWhileTheGameStartsOrRunsAndForAMissingInstance) {
    add_repair_instance("a");
    h.app.games.begin_start("a");
    auto starting = h.call("repair_instance", {{"id", "a"}});
    ASSERT_FALSE(starting);
    EXPECT_EQ(starting.error(), "Close the game first.");
    h.app.games.end_start("a");
    h.app.games.add_running("a", nullptr);
    auto running = h.call("repair_instance", {{"id", "a"}});
    ASSERT_FALSE(running);
    EXPECT_EQ(running.error(), "Close the game first.");

    // The repair looks up the instance before it starts a task, so the call itself fails, unlike
    // `set_fabric_loader`.
    auto missing = h.call("repair_instance", {{"id", "nobody"}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().rfind("no corvanel.json in ", 0), 0u) << missing.error();
    EXPECT_TRUE(h.shell.events_named("task-done").empty());
    // Not one of the three refusals may cause a request to the game services.
    EXPECT_EQ(server.requests().size(), 0u);
}

}  // namespace
}  // namespace corvanel
