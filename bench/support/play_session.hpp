// What the two Play benchmarks share: their command line, a data folder of
// their own with a signed-in account, the stand-in game's instance, and Play
// through the dispatcher as the window calls it.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/command_plumbing.hpp"
#include "app/runtime.hpp"
#include "app/state.hpp"
#include "bench/support/bench.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/spec.hpp"
#include "tests/support/recorder_shell.hpp"

namespace corvanel::bench {

// `<stand-in classes folder> [rounds] [java]`; without the folder the usage is
// printed and the program ends.
struct PlayArgs {
    std::filesystem::path classes;
    int rounds = 20;
    std::filesystem::path java;
};
PlayArgs read_play_args(int argc, char** argv, std::string_view program);

// The instance "bench" both benchmarks play: the stand-in game's main class on
// `java`, its classpath given by the caller.
InstanceMeta bench_instance_meta();
InstanceSpec stand_in_spec(const std::filesystem::path& java);

// The index entry of a file as install writes it, without a digest.
IndexedFile indexed(const std::filesystem::path& path);
// Writes `bytes` (making the folders) and returns the file's index entry.
IndexedFile write_indexed(const std::filesystem::path& path, const std::string& bytes);

// A data folder under /tmp, removed at the end, and an app signed in with one
// account whose events a recorder keeps in the window's place.
struct PlaySession {
    explicit PlaySession(std::string_view program);
    ~PlaySession();
    PlaySession(const PlaySession&) = delete;
    PlaySession& operator=(const PlaySession&) = delete;

    // launch_instance of "bench", waiting for its reply; a failure ends the program.
    void play();
    // How many "game-state" events so far carry `state`.
    std::size_t count_states(std::string_view state) const;

    std::filesystem::path root;
    std::filesystem::path data;      // root/data
    std::filesystem::path instance;  // the instance "bench"'s folder
    testing::RecorderShell shell;
    App app;
    Runtime runtime;
    CommandContext ctx{app, shell, runtime};
};

}  // namespace corvanel::bench
