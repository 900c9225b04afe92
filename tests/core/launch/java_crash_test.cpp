// The crash analysis on what a real JVM leaves behind: its own out-of-memory
// output, and a crash report written by a running program.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "core/instances/spec.hpp"
#include "core/launch/crash_analysis.hpp"
#include "core/support/system.hpp"
#include "test_paths.hpp"
#include "tests/core/launch/launch_fixture.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

extern char** environ;

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;

const fs::path stand_in = fs::path(CORVANEL_LAUNCH_FIXTURES_DIR) / "CrashingGame.java";

struct Exit {
    std::optional<int> code;  // none: ended by a signal, or never started
    std::vector<std::string> output;
};

// Runs java in `folder` with both outputs into one file, as the watcher keeps them.
Exit run_java(const fs::path& folder, std::vector<std::string> args) {
    args.insert(args.begin(), "java");
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    fs::path out = folder / "output.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "java", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Exit exit;
    if (spawned != 0) return exit;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
    std::istringstream lines(read_text(out));
    for (std::string line; std::getline(lines, line);) exit.output.push_back(line);
    fs::remove(out);
    return exit;
}

bool have_java() {
    static const bool found = [] {
        TempDir tmp;
        return run_java(tmp.path(), {"-version"}).code == 0;
    }();
    return found;
}

TEST(JavaCrash, OutOfMemoryOfARealJvm) {
    if (!have_java()) GTEST_SKIP() << "no java on PATH";
    TempDir dir;
    std::uint32_t memory_mb = 32;
    std::uint64_t started = now_ms();
    Exit exit =
        run_java(dir.path(), {"-Xmx" + std::to_string(memory_mb) + "m", stand_in.string(), "memory", dir.path()});
    ASSERT_EQ(exit.code, 1);
    auto crash = diagnose_if_crashed(dir.path(), started, exit.code, false, exit.output);
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->cause, "memory");
    EXPECT_EQ(crash->headline, "Minecraft ran out of memory");
    EXPECT_EQ(crash->source, std::nullopt);
}

TEST(JavaCrash, AReportBlamingAJarLetsThePlayerSwitchItOff) {
    if (!have_java()) GTEST_SKIP() << "no java on PATH";
    TempDir data;
    testing::CommandHarness h;
    h.app.data_dir = data.path();
    fs::path dir = testing::save_instance(data.path(), testing::sample_meta("pack"));
    fs::create_directories(dir / "mods");
    testing::write_zip(dir / "mods" / "alpha-1.0.jar", {{"fabric.mod.json", R"({"id": "alpha", "name": "Alpha"})"}});

    std::uint64_t started = now_ms();
    Exit exit = run_java(dir, {stand_in.string(), "mixin", dir.string()});
    ASSERT_EQ(exit.code, 1);
    auto crash = diagnose_if_crashed(dir, started, exit.code, false, exit.output);
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->cause, "mixin");
    EXPECT_EQ(crash->confidence, "high");
    EXPECT_EQ(crash->mod_file, "alpha-1.0.jar");
    EXPECT_EQ(crash->source, (dir / "crash-reports" / "crash-2025-01-01_12.00.00-client.txt").string());

    // Recorded as the watcher records it, then answered from the crash help.
    ASSERT_TRUE(update_instance_meta(h.app.instance_meta_locks, dir, [&](InstanceMeta& m) -> Status {
        m.last_crash = crash;
        return {};
    }));
    h.call("open_crash_report", {{"id", "pack"}});
    EXPECT_EQ(h.shell.calls().back(), "open_path " + *crash->source);
    // The retry starts the game as Play does.
    {
        std::lock_guard guard(h.app.accounts_lock);
        h.app.accounts.accounts.push_back(Account{"0123", "Steve", std::nullopt, "refresh", "token", UINT64_MAX});
        h.app.accounts.active = "0123";
    }
    ASSERT_TRUE(save_instance_spec(dir, testing::fake_game_spec(data.path())));
    h.app.http_client = *build_http_client(HttpClientOptions{});
    testing::write_text(dir / "fakegame.script", "exit 0\n");
    auto reply = h.call("disable_mod_and_retry", {{"id", "pack"}, {"file", "alpha-1.0.jar"}});
    EXPECT_EQ(reply ? std::string("(started)") : reply.error(), "(started)");
    EXPECT_TRUE(fs::exists(dir / "mods" / "alpha-1.0.jar.disabled"));
    EXPECT_FALSE(fs::exists(dir / "mods" / "alpha-1.0.jar"));
    EXPECT_TRUE(h.shell.wait_for(
        [](const testing::RecordedEvent& e) { return e.name == "game-state" && e.payload["state"] == "exited"; }));
    testing::wait_until([&] { return h.app.watchers.running() == 0; }, std::chrono::milliseconds(25));
    ASSERT_EQ(h.app.watchers.running(), 0u);
    EXPECT_EQ(load_instance_meta(dir)->last_crash, std::nullopt);
}

}  // namespace
}  // namespace corvanel
