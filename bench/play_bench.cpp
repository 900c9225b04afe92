// Play through the dispatcher, as the window calls it, to the stand-in game's
// first line in the launch log, on an instance of 60 library jars and 4,000
// current assets; beside a floor: the same java, classpath and main class
// spawned by this program, to its first line on the pipe.
//
//   corvanel_bench_play <stand-in classes folder> [rounds] [java]
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/bench.hpp"
#include "bench/support/play_session.hpp"
#include "core/launch/game_output.hpp"

// POSIX leaves this declaration to the program; floor_once passes it to posix_spawn so that the
// java child gets this process's environment.
extern char** environ;

using namespace corvanel;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

// Each draw gives 32 bits and the cast keeps the low 8, so a call advances the generator by `size`
// steps. The caller's later draws therefore depend on the sizes asked for here.
std::string random_bytes(std::size_t size, std::mt19937& random) {
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    return bytes;
}

// An empty zip archive padded to `size` with a comment, so the JVM can open it.
std::string empty_jar(std::size_t size) {
    // The zip end record takes 22 bytes and its comment length field is 16 bits wide, hence the
    // cap. A size of 64,000 gives a comment of 63,978 bytes and a file of exactly 64,000; sizes
    // above 65,557 give a file of 65,557.
    std::size_t comment = std::min<std::size_t>(size > 22 ? size - 22 : 0, 65535);
    std::string eocd = {'P', 'K', 5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Zip stores the comment length low byte first: 63,978 is 0xF9EA, written as EA, F9. It must
    // equal the length of the padding appended below.
    eocd.push_back(static_cast<char>(comment & 0xff));
    eocd.push_back(static_cast<char>(comment >> 8));
    return eocd + std::string(comment, ' ');
}

// The floor: java spawned here, timed to its first line on stdout.
double floor_once(const fs::path& java, const fs::path& dir, const std::vector<std::string>& args) {
    int out[2];
    if (::pipe(out) != 0) std::exit(1);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child runs these actions in the order added: its stdout becomes the pipe's write end,
    // the read end is closed, and it moves into the instance folder before java starts.
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
    std::vector<char*> argv;
    std::string program = java.string();
    argv.push_back(program.data());
    // posix_spawn wants mutable char pointers, so the arguments are copied. The pointers in argv
    // point into these strings, which must stay unchanged until the spawn is done.
    std::vector<std::string> copy = args;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) std::exit(1);
    ::close(out[1]);
    // One byte is read at a time so that the clock stops at the first newline. End of file also
    // ends the loop, which needs the parent's own write end closed first.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') {
    }
    double took = ms_since(start);
    // Draining the pipe to end of file keeps the child from blocking on a full pipe, or dying on a
    // closed one, before waitpid collects it.
    while (::read(out[0], &c, 1) == 1) {
    }
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
    return took;
}

// All four are milliseconds. play_once measures the first two itself and takes the other two from
// the payloads of "game-mark" events; these stay 0 if no such event has come by the time it looks.
struct PlayTimes {
    double first_line = 0;
    double reply = 0;
    double checked = 0;  // from the session's start
    double spawned = 0;
};

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_play");
    auto args = bench::read_play_args(argc, argv, "corvanel_bench_play");
    bench::PlaySession session("corvanel-play-bench");
    fs::path dir = session.instance;
    if (!save_instance_meta(dir, bench::bench_instance_meta())) return 1;
    std::ofstream(dir / "fakegame.script") << "lines 1 ready\nexit 0\n";

    // The fixed seed gives the same file sizes and contents in each run, as long as the order of
    // the draws below stays the same.
    std::mt19937 random(7);
    fs::path shared = session.root / "shared";
    InstanceSpec spec = bench::stand_in_spec(args.java);
    spec.classpath.push_back(args.classes);
    spec.index.push_back(bench::write_indexed(shared / "assets/indexes/19.json", random_bytes(400'000, random)));
    for (int i = 0; i < 60; ++i) {
        auto jar = shared / "libraries" / ("lib" + std::to_string(i) + ".jar");
        spec.index.push_back(bench::write_indexed(jar, empty_jar(64'000 + random() % 900'000)));
        spec.classpath.push_back(jar);
    }
    // The last library, lib59.jar, also serves as the game jar, so it is already on the classpath
    // when it is named here.
    spec.game_jar = spec.classpath.back();
    for (int i = 0; i < 4000; ++i) {
        char name[16];
        // The prefix spreads the files over 256 folders: i = 300 gives 300 % 256 = 44, so the name
        // is "2c/00300".
        std::snprintf(name, sizeof name, "%02x/%05d", i % 256, i);
        spec.index.push_back(
            bench::write_indexed(shared / "assets/objects" / name, random_bytes(1'000 + random() % 31'000, random)));
    }
    std::string classpath;
    // The floor's command needs the classpath as one string, joined with ':' as java expects on
    // Unix. The played game gets the same entries through the spec.
    for (const auto& entry : spec.classpath) classpath += (classpath.empty() ? "" : ":") + entry.string();
    if (!save_instance_spec(dir, spec)) return 1;

    fs::path log = dir / "logs" / launch_log_file;
    auto& shell = session.shell;
    // Plays one round to its end: start the game, wait for log output, collect the new marks, then
    // wait until the game has exited and no watcher runs.
    auto play_once = [&]() -> PlayTimes {
        PlayTimes times;
        // The recorder keeps events from earlier rounds, so both counts are taken before the
        // start. Marks from this index on, and an exit count above the old one, belong to this
        // round.
        std::size_t marks_before = shell.events_named("game-mark").size();
        std::size_t exits_before = session.count_states("exited");
        auto start = Clock::now();
        session.play();
        times.reply = ms_since(start);
        // Polls until the log exists and holds at least one byte. While the file is missing,
        // file_size returns a huge value and sets ec, so both tests are needed. A filled log from
        // an earlier round would end the wait at once, so the launch must have replaced it by the
        // time play() returns.
        std::error_code ec;
        while (fs::file_size(log, ec) == 0 || ec) std::this_thread::sleep_for(std::chrono::microseconds(200));
        times.first_line = ms_since(start);
        auto marks = shell.events_named("game-mark");
        for (std::size_t i = marks_before; i < marks.size(); ++i) {
            if (marks[i].payload["name"] == "checked") times.checked = marks[i].payload["ms"].get<double>();
            if (marks[i].payload["name"] == "spawned") times.spawned = marks[i].payload["ms"].get<double>();
        }
        // The next start waits for this game's watcher to settle it.
        while (session.count_states("exited") <= exits_before || session.app.watchers.running() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return times;
    };

    // These must stay in step with stand_in_spec and with memory_mb in bench_instance_meta, or the
    // floor would time a different command from the one played.
    std::vector<std::string> floor_args = {"-Xmx256m", "-cp", classpath, "FakeGame", "--username", "Steve"};
    play_once();  // warms the page cache and the JVM's files
    floor_once(args.java, dir, floor_args);
    std::vector<double> play, floor, reply, checked, spawned;
    // Play and floor take turns within a round, so a slow change in the machine's load falls on
    // both lists.
    for (int round = 0; round < args.rounds; ++round) {
        auto times = play_once();
        play.push_back(times.first_line);
        reply.push_back(times.reply);
        checked.push_back(times.checked);
        spawned.push_back(times.spawned);
        floor.push_back(floor_once(args.java, dir, floor_args));
        std::printf("round %d: play %.1f ms (reply %.1f, checked %.1f, spawned %.1f), floor %.1f ms\n", round + 1,
                    play.back(), reply.back(), checked.back(), spawned.back(), floor.back());
    }
    // With a median floor of 100 ms the target is 1.3 * 100 + 50 = 180 ms. The result is only
    // printed; a miss does not change the exit status.
    double target = 1.3 * median(floor) + 50;
    std::printf("median: play %.1f ms, floor %.1f ms, target <= %.1f ms (%s)\n", median(play), median(floor), target,
                median(play) <= target ? "met" : "missed");
    std::vector<double> prepare;
    // The subtraction is done round by round before the median is taken, because a median of
    // differences can differ from the difference of two medians. A reply at 120 ms with the spawn
    // mark at 90 gives 30.
    for (std::size_t i = 0; i < reply.size(); ++i) prepare.push_back(reply[i] - spawned[i]);
    std::printf("median split: prepare and hand-over %.1f ms, verify %.1f ms, to the spawn %.1f ms; reply %.1f ms\n",
                median(prepare), median(checked), median(spawned), median(reply));
    return 0;
}
