#include "core/launch/process.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;

std::string read_all(OwnedFd& fd) {
    std::string out;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd.get(), buffer, sizeof buffer)) > 0;) out.append(buffer, got);
    return out;
}

ExitStatus wait_exit(ChildProcess& child) {
    for (auto until = std::chrono::steady_clock::now() + testing::hang_guard;
         std::chrono::steady_clock::now() < until;) {
        auto status = child.try_wait();
        EXPECT_TRUE(status) << status.error().text();
        if (status && *status) return **status;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "the child did not end";
    return {};
}

SpawnedChild spawn_sh(const std::string& script, const fs::path& cwd = "/",
                      std::vector<std::pair<std::string, std::string>> env = {}) {
    auto spawned = spawn_process({"/bin/sh", {"-c", script}, std::move(env), cwd});
    EXPECT_TRUE(spawned) << spawned.error().text();
    return std::move(*spawned);
}

TEST(Process, TheChildGetsOnlyItsPipesAndTheNullDeviceAsInput) {
    // A descriptor the launcher holds open without close-on-exec, like a socket
    // some library made, must not reach the game.
    int leaked = ::dup2(::open("/dev/null", O_RDONLY), 100);
    ASSERT_EQ(leaked, 100);
    auto game =
        spawn_sh("test -e /proc/self/fd/100 && echo leaked || echo clean; readlink /proc/self/fd/0; echo oops >&2");
    ::close(leaked);
    EXPECT_EQ(read_all(game.stdout_pipe), "clean\n/dev/null\n");
    EXPECT_EQ(read_all(game.stderr_pipe), "oops\n");
    EXPECT_EQ(wait_exit(game.child).code, 0);
}

TEST(Process, AddedVariablesAndTheWorkingFolderReachTheChild) {
    TempDir dir;
    setenv("CORVANEL_PROCESS_TEST", "launcher", 1);
    auto game = spawn_sh("echo \"$CORVANEL_PROCESS_TEST $ADDED\"; pwd; echo \"$HOME\"", dir.path(),
                         {{"CORVANEL_PROCESS_TEST", "game"}, {"ADDED", "x=y"}});
    unsetenv("CORVANEL_PROCESS_TEST");
    EXPECT_EQ(read_all(game.stdout_pipe), "game x=y\n" + fs::canonical(dir.path()).string() + "\n" +
                                              std::string(getenv("HOME") ? getenv("HOME") : "") + "\n");
    wait_exit(game.child);
}

TEST(Process, AnExitGivesItsCodeAndASignalGivesNone) {
    auto exits = spawn_sh("exit 3");
    auto status = wait_exit(exits.child);
    EXPECT_EQ(status.code, 3);
    EXPECT_FALSE(status.signal);

    auto killed = spawn_sh("kill -9 $$");
    status = wait_exit(killed.child);
    EXPECT_FALSE(status.code);
    EXPECT_EQ(status.signal, 9);
}

TEST(Process, KillEndsARunningChildAndDoesNothingOnceItIsReaped) {
    auto game = spawn_sh("exec sleep 30");
    ASSERT_TRUE(game.child.try_wait().value() == std::nullopt);
    ASSERT_TRUE(game.child.kill());
    EXPECT_EQ(wait_exit(game.child).signal, 9);
    // The pid may belong to another process by now.
    EXPECT_TRUE(game.child.kill());
    EXPECT_TRUE(game.child.reaped());
}

TEST(Process, AProgramThatCannotRunFailsTheStart) {
    TempDir dir;
    auto plain = dir / "java";
    ::close(::open(plain.c_str(), O_CREAT | O_WRONLY, 0644));
    auto spawned = spawn_process({plain, {}, {}, dir.path()});
    ASSERT_FALSE(spawned);
    EXPECT_EQ(spawned.error().text(), "Permission denied");
    EXPECT_FALSE(spawn_process({dir / "missing", {}, {}, dir.path()}));
}

}  // namespace
}  // namespace corvanel
