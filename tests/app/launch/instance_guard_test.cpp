// The guard of work on an instance's files, alone and in front of every
// command that changes or removes them, while a launch of the instance is
// held at its start.
#include "app/launch/instance_guard.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <map>
#include <string>

#include "app/state.hpp"
#include "tests/app/launch/launching.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel {
namespace {

using namespace testing;

TEST(EnsureInstanceClosed, RefusesWhileTheGameRuns) {
    App app;
    app.games.add_running("alpha", nullptr);
    EXPECT_EQ(ensure_instance_closed(app, "alpha", "duplicating it").error().text(),
              "Close the game before duplicating it.");
    EXPECT_TRUE(ensure_instance_closed(app, "beta", "duplicating it").has_value());
}

TEST(EnsureInstanceClosed, AStartingGameCountsAsOpenAndOnlyAClosedOneStopsThePreStartedGame) {
    App app;
    app.games.put_warm(WarmGame{"warm", "{}", nullptr, nullptr, 1});
    app.games.begin_start("alpha");
    EXPECT_EQ(ensure_instance_closed(app, "alpha", "duplicating it").error().text(),
              "Close the game before duplicating it.");
    EXPECT_EQ(ensure_instance_closed(app, "alpha").error().text(), "Close the game first.");
    EXPECT_EQ(ensure_all_games_closed(app).error().text(), "Close the game first.");
    EXPECT_EQ(ensure_all_games_closed(app, "updating the launcher").error().text(),
              "Close the game before updating the launcher.");
    EXPECT_TRUE(app.games.has_warm()) << "a refusal stops nothing";

    EXPECT_TRUE(ensure_instance_closed(app, "beta"));
    EXPECT_FALSE(app.games.has_warm());
    app.games.end_start("alpha");
    EXPECT_TRUE(ensure_all_games_closed(app));
}

// Every file under `root` with its bytes, and every folder.
std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        auto name = entry.path().lexically_relative(root).generic_string();
        out[name] = entry.is_regular_file() ? read_text(entry.path()) : "<folder>";
    }
    return out;
}

// A launch of the instance held at its start by the test: the instance runs
// on the fast Java, which the launch asks the Java service for first, and the
// service answers only once the test opens its gate.
class HeldStart : public Launching {
protected:
    static constexpr const char* java_path = "/v3/assets/latest/25/hotspot";
    TestServer java_service;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    bool gate_open = false;
    std::future<Reply> launching;

    void SetUp() override {
        Launching::SetUp();
        // A guard that let delete_instance through would trash the folder here,
        // not in the machine's own bin (GLib reads this once per process).
        ::setenv("XDG_DATA_HOME", (data.path() / "xdg").c_str(), 1);
        java_service.get(java_path, [opened = opened](const httplib::Request&, httplib::Response& response) {
            opened.wait();
            response.status = 404;  // no such runtime: the launch goes on with the instance's own Java
        });
        h.app.endpoints.adoptium_api = java_service.base_url();
        change([](InstanceMeta& m) { m.fast_java = true; });
        script("exit 0\n");
        launching = std::async(std::launch::async, [this] { return play(); });
        ASSERT_TRUE(wait_until([&] { return java_service.hits(java_path) >= 1; }));
    }
    void TearDown() override {
        open_gate();
        if (launching.valid()) launching.get();
        Launching::TearDown();
    }
    void open_gate() {
        if (!std::exchange(gate_open, true)) gate.set_value();
    }
};

TEST_F(HeldStart, EveryCommandOnTheInstancesFilesIsRefusedAndChangesNothing) {
    ASSERT_TRUE(h.app.games.is_active(id));
    ASSERT_FALSE(h.app.games.is_running(id));
    auto other = sample_meta("other");
    fs::path other_dir = save_instance(data.path(), other);
    write_text(other_dir / "options.txt", "fov:1\n");
    write_text(data.path() / "drop" / "notes.txt", "x");
    h.app.games.put_warm(WarmGame{"other", "{}", nullptr, nullptr, 1});

    const std::string mod = "fabric-api-0.110.0.jar";
    struct Case {
        std::string command;
        Json args;
        std::string refusal;
    };
    const Case cases[] = {
        {"delete_instance", {{"id", id}}, "Close the game first."},
        {"duplicate_instance", {{"id", id}}, "Close the game before duplicating it."},
        {"repair_instance", {{"id", id}}, "Close the game first."},
        {"set_fabric_loader",
         {{"id", id}, {"version", "0.16.10"}},
         "Close the game before changing the Fabric Loader."},
        {"install_project",
         {{"id", id}, {"projectId", "lib"}, {"title", "Lib"}, {"kind", "mod"}, {"versionId", nullptr}},
         "Close the game before adding content."},
        {"set_content_enabled",
         {{"id", id}, {"kind", "mod"}, {"file", mod}, {"enabled", false}},
         "Close the game before changing mods."},
        {"remove_content", {{"id", id}, {"kind", "mod"}, {"file", mod}}, "Close the game before removing mods."},
        {"apply_updates", {{"id", id}, {"files", {mod}}}, "Close the game before updating mods."},
        {"update_all", {{"id", id}, {"files", {mod}}}, "Close the game before updating mods."},
        {"disable_mod_and_retry", {{"id", id}, {"file", mod}}, "Close the game before changing mods."},
        {"rollback_mods", {{"id", id}, {"backupId", "1"}}, "Close the game before rolling back mods."},
        {"apply_preset",
         {{"id", id}, {"preset", "low"}},
         "Close the game before changing graphics settings (Minecraft saves its own on exit)."},
        {"copy_settings",
         {{"id", id}, {"path", (other_dir / "options.txt").string()}, {"keys", {"fov"}}},
         "Close the game before changing settings."},
        {"transfer_settings",
         {{"id", id}, {"fromId", "other"}, {"parts", {"keys"}}},
         "Close the game before copying settings."},
        {"add_files",
         {{"id", id}, {"paths", {(data.path() / "drop" / "notes.txt").string()}}},
         "Close the game before adding files."},
        {"recycle_file", {{"id", id}, {"folder", "Mods"}, {"name", mod}}, "Close the game before removing files."},
        {"studio_apply", {{"id", id}}, "Close the game before changing its styles."},
        {"storage_clean", {{"groups", {"logs"}}}, "Close the game first."},
        {"install_update", {{"tag", nullptr}}, "Close the game before updating the launcher."},
    };
    auto before = snapshot(data.path());  // the launch waits at the Java service: nothing writes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        auto reply = h.call(c.command, c.args);
        EXPECT_EQ(reply ? "accepted: " + reply->dump() : reply.error(), c.refusal);
    }
    EXPECT_EQ(snapshot(data.path()), before);
    EXPECT_TRUE(h.shell.events_named("task-done").empty());
    EXPECT_TRUE(h.app.games.has_warm()) << "a refused command stops no game";

    // The start goes on as it would have.
    open_gate();
    EXPECT_EQ(launching.get(), Reply(Json(nullptr)));
    EXPECT_TRUE(wait_exited());
    h.app.games.take_warm();
}

}  // namespace
}  // namespace corvanel
