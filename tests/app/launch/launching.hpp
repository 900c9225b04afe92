// An installed instance whose game is the stand-in on the machine's JVM, a
// signed-in account and the shipped client jar, driven through the dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/link/link.hpp"
#include "core/instances/spec.hpp"
#include "core/launch/process.hpp"
#include "core/support/files.hpp"
#include "tests/core/launch/launch_fixture.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel::testing {

using Lines = std::vector<std::string>;

class Launching : public ::testing::Test {
protected:
    TempDir data;
    // The launcher's fixed delays (the warm-ups' seconds) pass at rest().
    CommandHarness h{RuntimeOptions{.workers = 4, .blocking = 4, .manual_clock = true}};
    std::string id = "play";
    fs::path dir;
    fs::path client_jar;

    void SetUp() override {
        h.app.data_dir = data.path();
        sign_in();
        auto meta = sample_meta(id);
        meta.memory_mb = 256;
        dir = save_instance(data.path(), meta);
        ASSERT_TRUE(save_instance_spec(dir, fake_game_spec(data.path())));
        client_jar = data.path() / "client" / "corvanel-client-1.21.4.jar";
        write_text(client_jar, "client");
        h.app.client_builds = {{"1.21.4", client_jar}};
        // The client runs on Fabric API, which the instance has.
        write_text(dir / "mods" / "fabric-api-0.110.0.jar", "jar");
        h.app.http_client = *build_http_client(HttpClientOptions{});
    }
    void TearDown() override { settle(); }

    void sign_in() {
        std::lock_guard guard(h.app.accounts_lock);
        h.app.accounts.accounts.push_back(Account{"0123", "Steve", std::nullopt, "refresh", "mc-token", UINT64_MAX});
        h.app.accounts.active = "0123";
    }
    void change(const std::function<void(InstanceMeta&)>& edit) {
        ASSERT_TRUE(update_instance_meta(h.app.instance_meta_locks, dir, [&](InstanceMeta& m) -> Status {
            edit(m);
            return {};
        }));
    }
    void script(const std::string& text) { write_text(dir / "fakegame.script", text); }

    // The instance runs a fake java that records how it was started and ends at once.
    fs::path use_fake_java(const std::string& version = "21.0.5") {
        fs::path java = fake_java_home(data.path() / "jdk", version);
        EXPECT_TRUE(save_instance_spec(dir, sample_spec(data.path() / "shared", java, version)));
        return java;
    }

    Reply play(const std::string& command = "launch_instance") { return h.call(command, {{"id", id}}); }

    Lines states() const {
        Lines out;
        for (const auto& e : h.shell.events_named("game-state")) out.push_back(e.payload["state"]);
        return out;
    }
    Json last_state() const { return h.shell.events_named("game-state").back().payload; }
    std::size_t exited_count() const {
        std::size_t n = 0;
        for (const auto& e : h.shell.events_named("game-state"))
            if (e.payload["state"] == "exited") ++n;
        return n;
    }
    bool wait_exited(std::size_t count = 1) {
        return testing::wait_until([&] { return exited_count() >= count; }, std::chrono::milliseconds(25));
    }
    // The runtime at rest: the delays set so far have passed and what they
    // started has had its turn.
    bool rest() { return h.runtime.settle(testing::hang_guard); }
    // Every game of the test ended and its watcher has let go of the App.
    void settle() {
        for (const auto& name : h.app.games.running_ids()) {
            auto game = h.app.games.running_game(name);
            if (!game) continue;
            std::lock_guard held(game->lock);
            (void)game->child.kill();
        }
        testing::wait_until([&] { return h.app.watchers.running() == 0; }, std::chrono::milliseconds(50));
        ASSERT_EQ(h.app.watchers.running(), 0u);
    }
    // Waits until a game that no watcher follows any more has ended, and reaps
    // it; the signal that ended it, if one did.
    static std::optional<int> reap(RunningGame& game) {
        for (auto until = std::chrono::steady_clock::now() + testing::hang_guard;
             std::chrono::steady_clock::now() < until;) {
            {
                std::lock_guard guard(game.lock);
                auto status = game.child.try_wait();
                EXPECT_TRUE(status) << status.error().text();
                if (!status) return std::nullopt;
                if (status->has_value()) return (*status)->signal;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        ADD_FAILURE() << "the game did not end";
        return std::nullopt;
    }
    std::shared_ptr<RunningGame> running_game() { return h.app.games.running_game(id); }
    // The socket of the instance's game link; empty when it has none.
    std::string link_socket(const std::string& of) {
        auto link = h.app.games.link(of);
        return link ? link->socket_path : "";
    }
    long minimizes() {
        auto calls = h.shell.calls();
        return std::count(calls.begin(), calls.end(), "minimize_main_window");
    }
    bool is_running() { return h.app.games.is_running(id); }
    // The launcher's own properties on the recorded command line, in order.
    Lines properties() {
        Lines out;
        for (const auto& arg : recorded_lines(dir / "argv.txt")) {
            if (arg.starts_with("-Dcorvanel.launcher=") || arg.starts_with("-Dcorvanel.online=") ||
                arg.starts_with("-Dcorvanel.bench.out="))
                continue;
            if (arg.starts_with("-Dcorvanel.") || arg.starts_with("-Dfabric.addMods=")) out.push_back(arg);
        }
        return out;
    }
};

}  // namespace corvanel::testing
