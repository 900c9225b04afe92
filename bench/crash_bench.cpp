// The crash analysis on large crash reports against `grep -F -c -f triggers`
// over the same file: a 50 MB report in which nothing matches and no line
// holds "Exception" (every rule and the second pass read everything), and one
// whose only trigger is its last line.
// Another size (in MB) shows whether the cost stays linear in the report.
//   build-release/bench/corvanel_bench_crash [rounds] [MB=50]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench.hpp"
#include "core/launch/crash_analysis.hpp"
#include "core/launch/crash_rules.hpp"
#include "core/support/system.hpp"

// POSIX leaves this declaration to the program; grep is started with the same environment.
extern char** environ;

namespace fs = std::filesystem;
using namespace corvanel;
using bench::median;
using bench::seconds_since;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::size_t default_report_mb = 50;

// A seeded stream of log and stack lines that trigger no rule.
std::string quiet_report(std::size_t bytes) {
    static const char* const words[] = {"loading", "render", "thread", "client",  "texture", "atlas", "model",
                                        "baked",   "sound",  "engine", "started", "chunk",   "world", "level",
                                        "tick",    "server", "player", "entity",  "block",   "state", "registry"};
    constexpr std::size_t word_count = sizeof words / sizeof words[0];
    // Must not be 0, since the shifts and xors in `next` would then yield 0 forever. Being fixed,
    // it produces the same report on each run.
    std::uint64_t seed = 0x9e3779b97f4a7c15;
    auto next = [&] {
        seed ^= seed << 13, seed ^= seed >> 7, seed ^= seed << 17;
        return seed;
    };
    std::string text = "---- Minecraft Crash Report ----\n// Everything is going to be fine.\n\n";
    // The loop stops only after the line that reaches `bytes`, so the text overshoots by up to one
    // line. The spare 256 bytes hold that line without a reallocation.
    text.reserve(bytes + 256);
    for (std::size_t line = 0; text.size() < bytes; ++line) {
        // One stack line, then two log lines, so both shapes of line make up the report.
        if (line % 3 == 0) {
            text += "\tat net.minecraft.client.render.";
            text += words[next() % word_count];
            text += ".Part";
            text += std::to_string(next() % 1000);
            text += "(Part.java:" + std::to_string(next() % 999) + ")\n";
        } else {
            text += "[12:00:" + std::to_string(line % 60) + "] [Render thread/INFO]:";
            // The inner += returns `text`, so each turn appends a space and then a word.
            for (int w = 0; w < 8; ++w) (text += ' ') += words[next() % word_count];
            text += '\n';
        }
    }
    return text;
}

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary) << bytes;
}

// The time runs from before the spawn until waitpid returns, so it includes starting the process.
// The exit status is not looked at, because grep exits with 1 when nothing matches, which is the
// expected result for the quiet report.
double time_grep(const fs::path& patterns, const fs::path& file) {
    // The argument array needs writable char pointers, so the words live in named strings that
    // outlast the spawn.
    std::string a0 = "grep", a1 = "-F", a2 = "-c", a3 = "-f", a4 = patterns.string(), a5 = file.string();
    char* argv[] = {a0.data(), a1.data(), a2.data(), a3.data(), a4.data(), a5.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot start grep\n");
        std::exit(1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    double took = seconds_since(start);
    posix_spawn_file_actions_destroy(&actions);
    return took;
}

// `instance` is a folder holding crash-reports and mods, as diagnose_exit is given it;
// `expected_cause` is what the diagnosis must name for a round to count as correct.
struct Scenario {
    const char* name;
    fs::path instance;
    const char* expected_cause;
};

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_crash");
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // MB here is 1,000,000 bytes. The value becomes size_t before the multiplication, so 5000 MB
    // does not overflow an int.
    std::size_t report_bytes =
        (argc > 2 ? std::size_t(std::max(1, std::atoi(argv[2]))) : default_report_mb) * 1'000'000;
    fs::path root = fs::temp_directory_path() / ("corvanel-crash-bench-" + std::to_string(::getpid()));
    fs::create_directories(root);

    std::string quiet = quiet_report(report_bytes);
    write(root / "quiet" / "crash-reports" / "crash.txt", quiet);
    // The quiet text ends with a newline, so the trigger stands on a line of its own and is found
    // only after everything before it has been read.
    write(root / "last-line" / "crash-reports" / "crash.txt",
          quiet + "java.lang.IllegalStateException: the last line\n");
    fs::create_directories(root / "quiet" / "mods");
    fs::create_directories(root / "last-line" / "mods");
    {
        // The braces close the stream, so the pattern file is flushed before grep opens it.
        std::ofstream list(root / "triggers");
        for (std::string_view trigger : crash_trigger_texts())
            list << trigger << '\n';  // one a line, as grep reads them
    }
    // The watcher's last 400 output lines, also without a trigger.
    std::vector<std::string> output(400, "[12:00:00] [Render thread/INFO]: loading texture atlas");

    const Scenario scenarios[] = {
        {"nothing matches", root / "quiet", "unknown"},
        {"trigger on the last line", root / "last-line", "unknown"},
    };
    std::printf("report %.1f MB, %d rounds\n", double(quiet.size()) / 1e6, rounds);
    bool ok = true;
    for (const Scenario& s : scenarios) {
        fs::path report = s.instance / "crash-reports" / "crash.txt";
        std::uint64_t started = now_ms() - 60'000;  // the report belongs to this run
        // Warm the cache for both.
        diagnose_exit(s.instance, started, 1, output);
        time_grep(root / "triggers", report);
        std::vector<double> ours, grep;
        // The two are timed in turn within each round, so a change in the machine's load falls on
        // both and not on one side of the ratio.
        for (int r = 0; r < rounds; ++r) {
            auto start = Clock::now();
            Diagnosis d = diagnose_exit(s.instance, started, 1, output);
            ours.push_back(seconds_since(start));
            grep.push_back(time_grep(root / "triggers", report));
            // A wrong cause or a missing source does not stop the rounds, but it makes the exit
            // status 1.
            if (d.cause != s.expected_cause || !d.source) {
                std::printf("unexpected result: %s (%s)\n", d.cause.c_str(), d.headline.c_str());
                ok = false;
            }
            std::printf("%s, round %d: diagnose_exit %.4f s, grep %.4f s (%s)\n", s.name, r + 1, ours.back(),
                        grep.back(), d.headline.c_str());
        }
        double m_ours = median(ours), m_grep = median(grep);
        // With a grep median of 0.020 s, diagnose_exit may take up to 0.030 s.
        bool fast = m_ours <= 1.5 * m_grep;
        // Once false, `ok` stays false, so a later scenario that passes cannot hide an earlier
        // miss.
        ok = ok && fast;
        std::printf("%s median: diagnose_exit %.4f s, grep -F -c -f %.4f s, ratio %.2f (target <= 1.5) %s\n", s.name,
                    m_ours, m_grep, m_ours / m_grep, fast ? "ok" : "MISSED");
    }
    fs::remove_all(root);
    return ok ? 0 : 1;
}
