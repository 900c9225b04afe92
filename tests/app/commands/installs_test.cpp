/*
 * Runs `create_instance` and `install_project` through the command harness against a test content
 * world. Requests that cannot work are refused in the reply itself and leave no event behind;
 * accepted ones reply with a task id, which the fixture follows to the `task-done` payload. The
 * tests then compare that payload with the files and the record in the instance folder.
 */
#include <gtest/gtest.h>

#include "tests/core/create/create_world.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

class InstallCommands : public ::testing::Test {
protected:
    void SetUp() override {
        harness.app.data_dir = data.path();
        harness.app.http_client = world.content.api.http;
        harness.app.endpoints = world.endpoints();
    }

    // The task-done payload of the task a reply names.
    Json finished(const testing::Reply& reply) {
        EXPECT_TRUE(reply) << reply.error();
        // A refusal carries no task id, so reading one from it is skipped and a null Json is
        // returned.
        if (!reply) return Json();
        std::string id = reply->get<std::string>();
        EXPECT_TRUE(harness.shell.wait_for_event("task-done", id));
        for (const auto& event : harness.shell.events_named("task-done"))
            if (event.payload["id"] == id) return event.payload;
        return Json();
    }

    testing::CreateWorld world;
    TempDir data;
    testing::CommandHarness harness;
};

TEST_F(InstallCommands, CreateRefusesBeforeATaskStarts) {
    struct Case {
        Json req;
        std::string error;
    };
    const std::string pick = "Pick a file or folder to import.";
    // A name of blanks counts as no name. That first case also lacks a path, which shows that the
    // name is checked before the path. The NUL path is built with an explicit length of 4, since
    // the literal alone would end at `/a`.
    const Case cases[] = {
        {{{"name", " \t"}, {"minecraft", "1.21.4"}, {"preset", "Optimized"}}, "Give the instance a name."},
        {{{"name", "A"}, {"minecraft", "1.21.4"}, {"preset", "mrpack"}, {"path", nullptr}}, pick},
        {{{"name", "A"}, {"minecraft", "1.21.4"}, {"preset", "folder"}}, pick},
        {{{"name", "A"}, {"minecraft", "1.21.4"}, {"preset", "Optimized"}}, pick},
        {{{"name", "A"}, {"minecraft", "1.21.4"}, {"preset", "fancy"}, {"path", "/x"}}, pick},
        {{{"name", "A"}, {"minecraft", "1.21.4"}, {"preset", "mrpack"}, {"path", std::string("/a\0b", 4)}},
         "the path holds a NUL character"},
        {{{"name", "A"}, {"preset", "blank"}},
         "invalid args `req` for command `create_instance`: missing field `minecraft`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.req.dump());
        auto reply = harness.call("create_instance", Json{{"req", c.req}});
        ASSERT_FALSE(reply);
        // Compares as many bytes as the expected text has, so a message may carry further detail
        // after it.
        EXPECT_EQ(reply.error().substr(0, c.error.size()), c.error);
    }
    EXPECT_TRUE(harness.shell.events().empty()) << "no task was started";
}

TEST_F(InstallCommands, ABlankInstanceGetsTheClientAndFabricApi) {
    write_text(data / "client" / "corvanel-client-1.21.4.jar", "client jar");
    // Builds are keyed by game version, and the jar keeps its file name when it lands in `mods`.
    harness.app.client_builds = {{"1.21.4", data / "client" / "corvanel-client-1.21.4.jar"}};
    world.content.publish("fabric-api", world.content.version("f1", "fabric-api", "fabric-api.jar", "api"));
    // The array form lists the values in key order.
    auto done =
        finished(harness.call("create_instance", Json{{"req", Json::array({" Survival ", "1.21.4", "blank"})}}));
    // The spaces around the requested name are gone from the label, the stored name and the id.
    EXPECT_EQ(done["label"], "Creating Survival");
    ASSERT_EQ(done["ok"], true) << done.dump();
    EXPECT_EQ(done["result"], (Json{{"instance_id", "survival"},
                                    {"report", {{"skipped", Json::array()}, {"unmatched_files", Json::array()}}}}));
    fs::path dir = data / "instances" / "survival";
    EXPECT_EQ(read_text(dir / "mods" / "corvanel-client-1.21.4.jar"), "client jar");
    EXPECT_EQ(read_text(dir / "mods" / "fabric-api.jar"), "api");
    auto meta = load_instance_meta(dir);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->name, "Survival");
    // Both jars are in `mods`, but the record lists the downloaded one alone; the client jar is
    // not tracked as content.
    ASSERT_EQ(meta->content.size(), 1u);
    EXPECT_EQ(meta->content.begin()->first, "mods/fabric-api.jar");
    EXPECT_EQ(harness.app.installs_running.load(), 0u);
}

TEST_F(InstallCommands, InstallProjectWaitsForARunningOrStartingGame) {
    testing::save_instance(data.path(), testing::sample_meta("inst"));
    world.content.publish("lib", world.content.version("l1", "lib", "lib.jar", "lib"));
    Json args = {{"id", "inst"}, {"projectId", "lib"}, {"title", "Lib"}, {"kind", "mod"}, {"versionId", nullptr}};
    harness.app.games.add_running("inst", nullptr);
    EXPECT_EQ(harness.call("install_project", args),
              tl::unexpected(std::string("Close the game before adding content.")));
    // The running mark is removed first, so the second refusal can come from the start alone.
    harness.app.games.remove_running("inst", nullptr);
    // A start checks and then reads the instance's files just like a running game.
    harness.app.games.begin_start("inst");
    EXPECT_EQ(harness.call("install_project", args),
              tl::unexpected(std::string("Close the game before adding content.")));
    EXPECT_TRUE(harness.shell.events().empty());
    harness.app.games.end_start("inst");
    // With neither mark left the same arguments go through, and the null `versionId` resolves to
    // the one published version.
    auto done = finished(harness.call("install_project", args));
    EXPECT_EQ(done["label"], "Adding Lib");
    ASSERT_EQ(done["ok"], true) << done.dump();
    EXPECT_EQ(done["result"], (Json{{"instance_id", "inst"}, {"skipped", Json::array()}}));
    // Content is keyed by the path inside the instance folder, not by the project id.
    EXPECT_TRUE(load_instance_meta(data / "instances" / "inst")->content.contains("mods/lib.jar"));
}

}  // namespace
}  // namespace corvanel
