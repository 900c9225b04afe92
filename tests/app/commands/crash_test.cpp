/*
 * Tests the two commands offered after a crash: opening the report, and switching off the blamed
 * mod before starting the game again. The fixture writes an instance record with or without a
 * stored diagnosis, and the helpers turn each command's outcome into plain text for comparison.
 * The tests then look at which path was opened, which jars are in the mods folder and whether the
 * crash is still recorded.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "app/launch/launch.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

const std::string not_clear = "This crash does not point clearly at that mod, so it was not disabled.";

// Sets access and modification time to whole seconds, so that the order of files written moments
// apart does not hang on the clock.
void set_mtime_s(const fs::path& path, std::int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Each field has a fixed value, at_ms included, so a diagnosis read back from disk can be compared
// for equality with the one that was recorded.
Diagnosis blaming(const std::string& confidence, std::optional<std::string> mod_file) {
    Diagnosis d = new_diagnosis("mixin", confidence, "Alpha failed to change Minecraft's code", "detail");
    d.mod_id = "alpha";
    d.mod_name = "Alpha";
    d.mod_file = std::move(mod_file);
    d.at_ms = 5;
    return d;
}

class CrashCommands : public ::testing::Test {
protected:
    void SetUp() override {
        app.data_dir = data.path();
        dir = instance_dir(app.data_dir, "pack");
        record(std::nullopt);
    }

    // Replaces the whole record, so each call starts from the sample instance with just the given
    // crash, or none.
    void record(std::optional<Diagnosis> crash) {
        InstanceMeta meta = testing::sample_meta("pack");
        meta.last_crash = std::move(crash);
        testing::save_instance(app.data_dir, meta);
    }
    // Needs a readable record: the result is dereferenced unchecked, so it cannot be used once
    // corvanel.json has been removed.
    std::optional<Diagnosis> recorded() { return load_instance_meta(dir)->last_crash; }
    std::vector<std::string> mod_files() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir / "mods")) names.push_back(entry.path().filename());
        // Directory iteration has no set order, so the names are sorted before they are compared.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Gives a success its own text, so an unexpected one fails the comparison instead of asking
    // for an error that is not there.
    std::string error_of(const testing::Reply& r) { return r ? std::string("(succeeded)") : r.error(); }

    std::string open(const std::string& id = "pack") {
        // The shell's call list grows over the whole test, so the count from before tells whether
        // this command added exactly one call. None, or more than one, yields "(no call)".
        std::size_t before = h.shell.calls().size();
        auto reply = h.call("open_crash_report", {{"id", id}});
        if (!reply) return "error: " + reply.error();
        EXPECT_EQ(*reply, Json(nullptr));
        auto calls = h.shell.calls();
        return calls.size() == before + 1 ? calls.back() : "(no call)";
    }
    testing::Reply retry(const std::string& file) {
        return h.call("disable_mod_and_retry", {{"id", "pack"}, {"file", file}});
    }

    TempDir data;
    testing::CommandHarness h;
    // Refers into h, so it must be declared after it: members are initialised in the order of
    // their declaration.
    App& app = h.app;
    fs::path dir;
};

TEST_F(CrashCommands, OpenCrashReportFallsBackFromTheRecordedFile) {
    // No crash recorded and no report: the logs folder, built without checking.
    EXPECT_EQ(open(), "open_path " + (dir / "logs").string());

    // Without a recorded crash the newest report opens, however old.
    write_text(dir / "crash-reports" / "older.txt", "x");
    write_text(dir / "crash-reports" / "newer.txt", "x");
    write_text(dir / "crash-reports" / "newest.log", "x");
    set_mtime_s(dir / "crash-reports" / "older.txt", 1000);
    set_mtime_s(dir / "crash-reports" / "newer.txt", 2000);
    // The most recent file of the three ends in .log, so it is passed over and newer.txt, at 2000
    // seconds, is the one expected.
    set_mtime_s(dir / "crash-reports" / "newest.log", 3000);
    EXPECT_EQ(open(), "open_path " + (dir / "crash-reports" / "newer.txt").string());

    // The fatal-error log the analysis read.
    fs::path log = dir / "hs_err_pid77.log";
    write_text(log, "x");
    // A weak diagnosis that names no jar is enough here, since opening the report uses only its
    // source path.
    Diagnosis crash = blaming("low", std::nullopt);
    crash.source = log.string();
    record(crash);
    EXPECT_EQ(open(), "open_path " + log.string());

    // Deleted: the newest remaining report.
    fs::remove(log);
    EXPECT_EQ(open(), "open_path " + (dir / "crash-reports" / "newer.txt").string());

    // A record naming a file outside the instance (or not a crash file) is
    // not followed.
    TempDir elsewhere;
    // Both files are created first, so it is their place or name that rules them out, not that
    // they are missing.
    for (fs::path outside : {elsewhere / "payload.txt", dir / "options.txt"}) {
        write_text(outside, "x");
        crash.source = outside.string();
        record(crash);
        EXPECT_EQ(open(), "open_path " + (dir / "crash-reports" / "newer.txt").string());
    }
    // The record still names options.txt at this point; with no report left, the command ends at
    // the logs folder again.
    fs::remove_all(dir / "crash-reports");
    EXPECT_EQ(open(), "open_path " + (dir / "logs").string());

    // It needs the record.
    fs::remove(dir / "corvanel.json");
    EXPECT_EQ(open().rfind("error: no corvanel.json in ", 0), 0u);
}

TEST_F(CrashCommands, DisableModSwitchesOffTheBlamedJarAndClearsTheCrash) {
    write_text(dir / "mods" / "alpha.jar", "jar");
    write_text(dir / "mods" / "beta.jar", "jar");
    record(blaming("high", "alpha.jar"));

    app.http_client = *build_http_client(HttpClientOptions{});
    // The reply is an error even though the mod was switched off: the launch that follows stops
    // because nobody is signed in. The checks after it show that the rename and the clearing of
    // the crash had already been done and are kept.
    auto reply = retry("alpha.jar");
    // Starting the game again is the launch's part; it answers for itself.
    EXPECT_EQ(error_of(reply), sign_in_to_play_text);
    EXPECT_EQ(mod_files(), (std::vector<std::string>{"alpha.jar.disabled", "beta.jar"}));
    EXPECT_EQ(recorded(), std::nullopt);
    // The crash is gone, so a second try is refused.
    EXPECT_EQ(error_of(retry("alpha.jar")), not_clear);
}

TEST_F(CrashCommands, DisableModRefusesWhatTheCrashDoesNotPointAt) {
    write_text(dir / "mods" / "alpha.jar", "jar");
    struct Case {
        std::string title;
        std::optional<Diagnosis> crash;
        std::string file;
    };
    // Each case breaks one condition: a crash must be recorded, its confidence must be high, and
    // it must name a jar that equals the given file exactly, letter case and ending included.
    const std::vector<Case> cases = {
        {"no crash", std::nullopt, "alpha.jar"},
        {"another case", blaming("high", "alpha.jar"), "Alpha.jar"},
        {"a suffix more", blaming("high", "alpha.jar"), "alpha.jar.disabled"},
        {"a suffix less", blaming("high", "alpha.jar"), "alpha"},
        {"only medium", blaming("medium", "alpha.jar"), "alpha.jar"},
        {"no jar named", blaming("high", std::nullopt), "alpha.jar"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        record(c.crash);
        EXPECT_EQ(error_of(retry(c.file)), not_clear);
        EXPECT_EQ(mod_files(), std::vector<std::string>{"alpha.jar"});
        // A refusal must leave the recorded crash as it was, so the player can still act on it.
        EXPECT_EQ(recorded(), c.crash);
    }
}

TEST_F(CrashCommands, DisableModChangesNothingWhileTheGameRunsOrTheRenameFails) {
    write_text(dir / "mods" / "alpha.jar", "new");
    Diagnosis crash = blaming("high", "alpha.jar");
    record(crash);
    // The crash does point at this jar, so the running game is the only thing that stops the
    // change.
    app.games.add_running("pack", nullptr);
    EXPECT_EQ(error_of(retry("alpha.jar")), "Close the game before changing mods.");
    EXPECT_EQ(mod_files(), std::vector<std::string>{"alpha.jar"});
    app.games.remove_running("pack", nullptr);

    // An older switched-off copy is never overwritten.
    write_text(dir / "mods" / "alpha.jar.disabled", "old");
    // A plain POSIX rename would silently replace the older copy, so this error shows that the
    // command renames without overwriting.
    EXPECT_EQ(error_of(retry("alpha.jar")), "rename alpha.jar: File exists");
    EXPECT_EQ(testing::read_text(dir / "mods" / "alpha.jar.disabled"), "old");
    EXPECT_EQ(recorded(), crash);

    // The player deleted the jar by hand: the crash stays.
    fs::remove(dir / "mods" / "alpha.jar");
    fs::remove(dir / "mods" / "alpha.jar.disabled");
    EXPECT_EQ(error_of(retry("alpha.jar")), "rename alpha.jar: No such file or directory");
    EXPECT_EQ(recorded(), crash);

    // A record naming a path out of the mods folder renames nothing.
    write_text(dir / "evil.jar", "x");
    // The name equals the recorded one and the confidence is high, so the blame check passes and
    // the check of the file name itself has to stop it.
    record(blaming("high", "../evil.jar"));
    EXPECT_EQ(error_of(retry("../evil.jar")), "bad file name: ../evil.jar");
    EXPECT_TRUE(fs::exists(dir / "evil.jar"));

    // An unreadable record is the read's error.
    fs::remove(dir / "corvanel.json");
    EXPECT_EQ(error_of(retry("alpha.jar")).rfind("no corvanel.json in ", 0), 0u);
}

}  // namespace
}  // namespace corvanel
