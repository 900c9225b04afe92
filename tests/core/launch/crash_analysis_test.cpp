/*
 * Checks how the end of a game run becomes a Diagnosis, using real files in temporary folders. The
 * tests stamp crash files relative to a fixed start time, then hand the folder, that start, an
 * exit code and the game's last output lines to diagnose_exit. The answer shows which file was
 * picked, whether the output was consulted after it, and what the player is told when neither
 * explains the crash. The closing tests cover the gate in front of the analysis and the two
 * helpers that find and vet crash files.
 */
#include "core/launch/crash_analysis.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/support/system.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;
using testing::write_zip;

// Fixed instead of read from the clock, so the offsets used below give the same file times on each
// run.
constexpr std::uint64_t started = 1'700'000'000'000;  // ms

// Writes a file whose modification time is `offset_ms` from the start (negative: before it).
fs::path write_at(const fs::path& path, const std::string& text, std::int64_t offset_ms) {
    write_text(path, text);
    // The cast comes first because `started` is unsigned and the offset may be negative.
    std::int64_t at = static_cast<std::int64_t>(started) + offset_ms;
    struct timespec times[2];
    // Splits milliseconds into seconds and nanoseconds. An offset of -1500 gives
    // 1'699'999'998'500, so 1'699'999'998 s and 500 * 1'000'000 ns. The remainder stays
    // non-negative as long as the sum is, which utimensat needs.
    times[0].tv_sec = times[1].tv_sec = at / 1000;
    times[0].tv_nsec = times[1].tv_nsec = (at % 1000) * 1000000;
    // Stamping has to follow the write, which sets the time to now. EXPECT is used because ASSERT
    // returns without a value and does not compile in a function that returns a path.
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path;
}

// Matches no rule, so with this output a cause other than "unknown" must have come from a file.
const std::vector<std::string> quiet_output = {"[main/INFO]: Loading Minecraft", "[main/INFO]: bye"};
const std::vector<std::string> oom_output = {"[main/INFO]: Loading", "java.lang.OutOfMemoryError: Java heap space"};
// Has the heading of a crash report but no text that a rule recognises.
const std::string report_without_rule = "---- Minecraft Crash Report ----\n// Oops.\nDescription: nothing known\n";

TEST(DiagnoseExit, NothingToReadStatesTheExitCode) {
    TempDir dir;
    // The diagnosis is stamped with the current time during the call, so two clock readings
    // bracket it. Both bounds are inclusive because all three may fall in the same millisecond.
    std::uint64_t before = now_ms();
    Diagnosis d = diagnose_exit(dir.path(), started, 1, quiet_output);
    EXPECT_EQ(d.cause, "unknown");
    EXPECT_EQ(d.headline, "The game closed with exit code 1");
    EXPECT_EQ(d.detail, "No crash report was written. The log may show more.");
    EXPECT_EQ(d.source, std::nullopt);
    EXPECT_GE(d.at_ms, before);
    EXPECT_LE(d.at_ms, now_ms());
    // Without an exit code the headline leaves the number out; -1 on the next line is an ordinary
    // code, not a mark for "none".
    EXPECT_EQ(diagnose_exit(dir.path(), started, std::nullopt, quiet_output).headline, "The game closed unexpectedly");
    EXPECT_EQ(diagnose_exit(dir.path(), started, -1, {}).headline, "The game closed with exit code -1");
}

TEST(DiagnoseExit, ChoosesTheFileOfThisRun) {
    struct File {
        std::string path;  // inside the instance folder
        std::string text;
        std::int64_t offset_ms;
    };
    struct Case {
        std::string title;
        std::vector<File> files;
        std::optional<std::string> source;  // none: the output was read
        std::string cause;
    };
    // The two texts lead to different causes, "memory" and "native", so the cause confirms which
    // file was really read.
    const std::string oom_report = "java.lang.OutOfMemoryError: Java heap space\n";
    const std::string native_log = "# A fatal error has been detected by the Java Runtime Environment:\n";
    // The start has some slack: a file 1500 ms early is accepted and one 2500 ms early is not. The
    // two pairs of reports swap which name sorts first, so picking by name would fail one of them.
    // A report also wins over a fatal-error log that is almost five seconds newer.
    const std::vector<Case> cases = {
        {"a report 1500 ms before the start counts",
         {{"crash-reports/crash-1.txt", oom_report, -1500}},
         "crash-reports/crash-1.txt",
         "memory"},
        {"one 2500 ms before belongs to an earlier run",
         {{"crash-reports/crash-1.txt", oom_report, -2500}},
         std::nullopt,
         "unknown"},
        {"the newer of two reports",
         {{"crash-reports/a-newer.txt", oom_report, 900}, {"crash-reports/z-older.txt", native_log, 100}},
         "crash-reports/a-newer.txt",
         "memory"},
        {"the newer of two reports, named the other way",
         {{"crash-reports/a-older.txt", native_log, 100}, {"crash-reports/z-newer.txt", oom_report, 900}},
         "crash-reports/z-newer.txt",
         "memory"},
        {"a report before a fatal-error log",
         {{"hs_err_pid42.log", native_log, 5000}, {"crash-reports/crash.txt", oom_report, 10}},
         "crash-reports/crash.txt",
         "memory"},
        {"a fatal-error log without a report", {{"hs_err_pid42.log", native_log, 10}}, "hs_err_pid42.log", "native"},
        {"only the right names",
         {{"crash-reports/crash.log", oom_report, 10},
          {"hs_err_pid42.txt", native_log, 10},
          {"hs_err.log", native_log, 10},
          {"crash-reports/upper.TXT", oom_report, 10}},
         std::nullopt,
         "unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // A fresh folder for each case, so files of an earlier case cannot be chosen.
        TempDir dir;
        for (const File& f : c.files) write_at(dir / f.path, f.text, f.offset_ms);
        Diagnosis d = diagnose_exit(dir.path(), started, 1, quiet_output);
        EXPECT_EQ(d.source, c.source ? std::optional((dir / *c.source).string()) : std::nullopt);
        EXPECT_EQ(d.cause, c.cause);
    }
}

TEST(DiagnoseExit, OnlyAReportGetsASecondPassOverTheOutput) {
    TempDir dir;
    // A report that explains nothing, with output that does.
    fs::path report = write_at(dir / "crash-reports" / "crash.txt", report_without_rule, 10);
    Diagnosis d = diagnose_exit(dir.path(), started, 1, oom_output);
    EXPECT_EQ(d.cause, "memory");
    EXPECT_EQ(d.headline, "Minecraft ran out of memory");
    // The cause came from the output, yet the source still names the report.
    EXPECT_EQ(d.source, report.string());

    // A report that is not UTF-8 reads as empty, and the output still explains.
    write_at(report, "\xff\xfe broken", 10);
    EXPECT_EQ(diagnose_exit(dir.path(), started, 1, oom_output).cause, "memory");

    // A fatal-error log that explains nothing: no second pass.
    TempDir other;
    fs::path log = write_at(other / "hs_err_pid7.log", "nothing here\n", 10);
    Diagnosis from_log = diagnose_exit(other.path(), started, 134, oom_output);
    EXPECT_EQ(from_log.cause, "unknown");
    EXPECT_EQ(from_log.headline, "The game closed with exit code 134");
    EXPECT_EQ(from_log.source, log.string());
}

// A file was read and nothing in it was recognised: the detail says which
// file, never that none was written.
TEST(DiagnoseExit, AnUnexplainedFileIsNamed) {
    TempDir dir;
    write_at(dir / "crash-reports" / "crash-2026-12-16_00.12.34-client.txt", report_without_rule, 10);
    Diagnosis d = diagnose_exit(dir.path(), started, 1, quiet_output);
    EXPECT_EQ(d.cause, "unknown");
    EXPECT_EQ(d.headline, "The game closed with exit code 1");
    // The detail quotes the bare file name, without its folder, whereas `source` holds the full
    // path.
    EXPECT_EQ(d.detail,
              "The game wrote crash-2026-12-16_00.12.34-client.txt, but it names no cause the launcher knows. That "
              "file may show more.");

    TempDir other;
    write_at(other / "hs_err_pid7.log", "nothing here\n", 10);
    EXPECT_EQ(diagnose_exit(other.path(), started, 134, quiet_output).detail,
              "The game wrote hs_err_pid7.log, but it names no cause the launcher knows. That file may show more.");
}

// Whether this process has `path` open or mapped.
bool holds_file(const fs::path& path) {
    std::error_code ec;
    // Entries here are links to the open files. A descriptor may close between listing and
    // reading; read_symlink then sets `ec` and returns an empty path, which matches nothing.
    for (const auto& fd : fs::directory_iterator("/proc/self/fd", ec))
        if (fs::read_symlink(fd.path(), ec) == path) return true;
    // A mapping outlives the descriptor it was made from, so the open files alone would miss it.
    // The space before the path keeps a longer path with the same ending from matching.
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
        if (line.ends_with(" " + path.string())) return true;
    return false;
}

// A process the game left behind, or the player's editor, may cut the report
// short while the rules read it: the analysis ends with what it read.
TEST(DiagnoseExit, AReportCutShortWhileItIsReadEndsTheAnalysis) {
    TempDir dir;
    std::string report = "---- Minecraft Crash Report ----\n";
    // Grows the report to at least 16 MiB, so that reading it takes long enough for the other
    // thread to cut it.
    while (report.size() < (std::size_t{16} << 20))
        report += "[12:00:00] [Render thread/INFO]: loading texture atlas model baked sound engine\n";
    fs::path path = write_at(dir / "crash-reports" / "crash-2026-12-16_00.12.34-client.txt", report, 10);
    std::atomic<bool> done{false};
    // Polls until the analysis has the report open or mapped, then empties it once. If the file is
    // mapped, touching a page past its new end raises SIGBUS, which would end the whole test
    // process and not just fail an expectation.
    std::thread cutter([&] {
        while (!done)
            if (holds_file(path)) {
                ::truncate(path.c_str(), 0);
                return;
            }
    });
    Diagnosis d = diagnose_exit(dir.path(), started, 1, quiet_output);
    // Releases the thread even if it never saw the file held. The join must follow, since
    // destroying a joinable std::thread calls std::terminate.
    done = true;
    cutter.join();
    // The filler matches no rule, so the cause is the same however much was read before the cut.
    EXPECT_EQ(d.cause, "unknown");
}

TEST(DiagnoseExit, BlamesAnIndexedJar) {
    TempDir dir;
    fs::create_directories(dir / "mods");
    // The report names just the id "alpha"; the display name and the jar's file name can come from
    // nowhere but this jar.
    write_zip(dir / "mods" / "alpha-1.0.jar", {{"fabric.mod.json", R"({"id": "alpha", "name": "Alpha"})"}});
    write_at(dir / "crash-reports" / "crash.txt",
             "Mixin apply failed for alpha.mixins.json:MixinTitle from mod alpha -> net.minecraft.Title\n", 0);
    Diagnosis d = diagnose_exit(dir.path(), started, 1, {});
    EXPECT_EQ(d.cause, "mixin");
    EXPECT_EQ(d.mod_name, "Alpha");
    EXPECT_EQ(d.mod_file, "alpha-1.0.jar");
}

TEST(DiagnoseExit, OnlyCrashesOfThePlayersOwnGameAreAnalysed) {
    TempDir dir;
    // The same telling output goes into all four calls, so the flag and the exit code alone
    // decide. A missing exit code yields nothing here, although diagnose_exit itself accepts one.
    EXPECT_EQ(diagnose_if_crashed(dir.path(), started, 1, true, oom_output), std::nullopt);
    EXPECT_EQ(diagnose_if_crashed(dir.path(), started, 0, false, oom_output), std::nullopt);
    EXPECT_EQ(diagnose_if_crashed(dir.path(), started, std::nullopt, false, oom_output), std::nullopt);
    auto crashed = diagnose_if_crashed(dir.path(), started, 1, false, oom_output);
    ASSERT_TRUE(crashed);
    EXPECT_EQ(crashed->cause, "memory");
}

TEST(LatestCrashReport, AnyAgeButOnlyText) {
    TempDir dir;
    EXPECT_EQ(latest_crash_report(dir.path()), std::nullopt);
    // One day before the start: 24 * 60 * 60 * 1000 ms. No start time is passed to
    // latest_crash_report, so age does not rule a report out, and the newer .log loses by its
    // ending.
    fs::path old = write_at(dir / "crash-reports" / "old.txt", "x", -86'400'000);
    write_at(dir / "crash-reports" / "new.log", "x", 0);
    EXPECT_EQ(latest_crash_report(dir.path()), old);
}

TEST(InstanceCrashFile, OnlyTheInstancesOwnCrashFiles) {
    TempDir dir;
    TempDir elsewhere;
    write_text(dir / "crash-reports" / "crash.txt", "x");
    write_text(dir / "crash-reports" / "crash.log", "x");
    write_text(dir / "hs_err_pid9.log", "x");
    // Also creates `saves`, which the case with ".." needs in order to resolve.
    write_text(dir / "saves" / "w" / "hs_err_pid9.log", "x");
    write_text(elsewhere / "evil.txt", "x");
    write_text(elsewhere / "run.desktop", "x");
    // A folder with an acceptable name, to show that the name alone is not enough.
    fs::create_directories(dir / "crash-reports" / "folder.txt");
    // Links are judged by their target: the first two have a good name but lead out of the
    // instance, while alias.txt ends at a real report inside it.
    fs::create_symlink(elsewhere / "evil.txt", dir / "crash-reports" / "link.txt");
    fs::create_symlink(elsewhere / "run.desktop", dir / "crash-reports" / "run.txt");
    fs::create_symlink(dir / "crash-reports" / "crash.txt", dir / "crash-reports" / "alias.txt");

    struct Case {
        fs::path path;
        bool ok;
    };
    // The place matters as well as the name: a .txt counts in crash-reports, an hs_err log
    // directly in the instance folder but not deeper down.
    const std::vector<Case> cases = {
        {dir / "crash-reports" / "crash.txt", true},
        {dir / "saves" / ".." / "crash-reports" / "crash.txt", true},
        {dir / "crash-reports" / "alias.txt", true},
        {dir / "hs_err_pid9.log", true},
        {dir / "crash-reports" / "crash.log", false},
        {dir / "saves" / "w" / "hs_err_pid9.log", false},
        {dir / "crash-reports" / "folder.txt", false},
        {dir / "crash-reports" / "missing.txt", false},
        {dir / "crash-reports" / "link.txt", false},
        {dir / "crash-reports" / "run.txt", false},
        {elsewhere / "evil.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(is_instance_crash_file(dir.path(), c.path), c.ok);
    }
}

}  // namespace
}  // namespace corvanel
