/*
 * Starts the launcher through setup_app on throwaway data folders, then checks the returned App,
 * the files on disk and the calls the shell recorded. Tests that need an earlier state write it
 * before the start, because setup_app reads the settings and clears leftovers while it runs. The
 * folder is chosen through the process environment, which is shared state, so two such tests
 * cannot run at once in one process. Leftovers are told apart by the process id in their names:
 * one that belongs to no process, or this test's own. The last tests call the token, exit and
 * resource-folder functions directly, without a start.
 */
#include "app/setup.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/commands/app_info.hpp"
#include "app/discord.hpp"
#include "app/resources.hpp"
#include "core/files/cleaner.hpp"
#include "core/support/files.hpp"
#include "tests/support/recorder_shell.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::pid_of_no_process;
using testing::read_text;
using testing::RecorderShell;
using testing::TempDataDir;
using testing::TempDir;
using testing::write_text;

// Being 64 bits wide, it lifts the products below to 64 bits: 16'000'000 * kib is 16,384,000,000,
// more than a 32-bit integer holds.
constexpr std::uint64_t kib = 1024;

// What a start-up leaves behind. The runtime goes first, so the warm-up it
// scheduled has run before the App it refers to is dropped.
struct Start {
    // Members are destroyed in reverse order, so the shell, declared first, outlives both the
    // runtime and the app that were set up with it.
    RecorderShell shell;
    // Null until run() succeeds. This reference keeps the App alive even when the caller throws
    // away the returned Result.
    std::shared_ptr<App> app;
    Runtime runtime{RuntimeOptions{2, 2}};

    // Hands setup_app this object's own shell and runtime, and keeps a second reference to the App
    // on success. On failure the error goes back unchanged and app stays as it was.
    Result<std::shared_ptr<App>> run(const SetupOptions& options) {
        auto started = setup_app(shell, runtime, options);
        if (started) app = *started;
        return started;
    }
};

// Replaces what would otherwise depend on the machine: the memory size is fixed and the resource
// lookup fails, so no shipped client builds are found. The lambda copies bytes, because it is
// called after this function has returned. A size of 0 stands for unknown memory.
SetupOptions options_with_memory(std::uint64_t bytes) {
    SetupOptions options;
    // Short enough for the warm-up to come due within a test instead of holding up the end of the
    // runtime.
    options.warmup_delay = std::chrono::milliseconds(1);
    options.total_memory = [bytes] { return bytes; };
    options.find_resources = [] { return Result<fs::path>(fail("no resource folder here")); };
    return options;
}

// Runs the command with a shell and runtime of its own, so the calls recorded by the start under
// test stay untouched. An error turns into a null Json, which then fails the caller's comparison.
Json app_info_of(App& app) {
    RecorderShell shell;
    Runtime runtime{RuntimeOptions{1, 1}};
    CommandContext ctx{app, shell, runtime};
    return app_info(ctx).value_or(Json());
}

// Parses the file with the program's own parser. It uses EXPECT because gtest's ASSERT macros only
// work in functions returning void; after a parse failure the test is marked failed and goes on
// with default settings.
Settings read_settings_file(const fs::path& data) {
    auto parsed = parse_settings(read_text(data / "settings.json"));
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().text());
    return parsed.value_or(Settings{});
}

TEST(SetupApp, CreatesAMissingDataFolderWithItsParents) {
    TempDataDir base;
    // Three levels are missing below the base folder, so creating just the last one would fail.
    auto data = base.path() / "a" / "b" / "data";
    ::setenv("CORVANEL_DATA", data.c_str(), 1);
    Start start;
    auto app = start.run(options_with_memory(0));
    ASSERT_TRUE(app) << app.error().text();
    EXPECT_EQ((*app)->data_dir, data);
    EXPECT_TRUE(fs::is_regular_file(data / "settings.json"));
    // The whole list is compared, so order and number count: the data folder is withheld first,
    // then the two subfolders the page may read are allowed.
    EXPECT_EQ(start.shell.calls(), (std::vector<std::string>{"withhold_asset_dir " + data.string(),
                                                             "allow_asset_dir " + (data / "instances").string(),
                                                             "allow_asset_dir " + (data / "skins").string()}));
    EXPECT_NE((*app)->http_client, nullptr);
}

TEST(SetupApp, ADataFolderGivenWithATrailingSlashIsSpeltWithout) {
    TempDataDir base;
    auto data = base.path() / "data";
    ::setenv("CORVANEL_DATA", (data.native() + "/").c_str(), 1);
    Start start;
    auto app = start.run(options_with_memory(0));
    ASSERT_TRUE(app) << app.error().text();
    // Compares the native strings, so even one extra slash at the end would show.
    EXPECT_EQ((*app)->data_dir.native(), data.native());
}

TEST(SetupApp, FailsWhenTheDataFolderCannotBeMade) {
    TempDataDir base;
    // A regular file where a parent folder should be makes creation fail with ENOTDIR, whose
    // system text is the message expected below. Unlike a permission bit, this also stops a test
    // run as root.
    write_text(base.path() / "file", "x");
    ::setenv("CORVANEL_DATA", (base.path() / "file" / "data").c_str(), 1);
    Start start;
    auto app = start.run(options_with_memory(0));
    ASSERT_FALSE(app);
    EXPECT_EQ(app.error().text(), "Not a directory");
    // The failure has to come before any folder is offered to the page.
    EXPECT_TRUE(start.shell.calls().empty());
}

// Another desktop session's launcher on the same data folder: the second start
// says so and stops before it opens anything there to the page or the network.
// The lock goes with the launcher that held it.
// The second launcher is forked before the first starts its threads: a child
// forked from a process whose workers hold locks can wait on them forever.
TEST(SetupApp, ASecondLauncherOnTheDataFolderSaysSoAndTouchesNothing) {
    TempDataDir data;
    // Carries one byte from parent to child once the first start has succeeded, so the child tries
    // the folder only while it is held.
    int first_started[2];
    ASSERT_EQ(::pipe(first_started), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // Every way out of this branch is _exit, so the child runs no destructors on its copies of the
    // parent's objects and never returns into gtest.
    if (child == 0) {
        ::close(first_started[1]);
        char byte = 0;
        // Blocks until the byte arrives. If the parent closes its end without writing, read
        // returns 0 and the child leaves with 2; that works only because the child closed its own
        // copy of the write end first.
        if (::read(first_started[0], &byte, 1) != 1) ::_exit(2);
        RecorderShell shell;
        auto second = setup_app(shell);
        // The exit code is the child's verdict: 0 needs both the exact message and an untouched
        // shell, anything else gives 1.
        bool said = !second && second.error().text() == "Corvanel Client is already running with the data folder " +
                                                            data.path().string() +
                                                            ". Switch to that window, or close it and start again.";
        ::_exit(said && shell.calls().empty() ? 0 : 1);
    }
    ::close(first_started[0]);
    // The optional lets the test end the first launcher at a chosen point, before the third start.
    std::optional<Start> first(std::in_place);
    // Kept as a bool and asserted only after waitpid: returning here would leave the child waiting
    // on the pipe and never reaped.
    const bool first_ran = static_cast<bool>(first->run(options_with_memory(0)));
    if (first_ran) {
        EXPECT_EQ(::write(first_started[1], "1", 1), 1);
    }
    ::close(first_started[1]);  // unblocks the child if the first start failed
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(first_ran);
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal fails on
    // the first half.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The Result of the first run was reduced to a bool, so no other reference in this test keeps
    // that App, and with it the folder, in use.
    first.reset();
    Start again;
    EXPECT_TRUE(again.run(options_with_memory(0)));
}

// The rows close in on the limit: 15,000,000 KiB leaves instant play off, while 15 GiB, which is
// 15,728,640 KiB, turns it on. The decision can only switch it on; the last row has too little
// memory but keeps the user's choice.
TEST(SetupApp, FirstStartDecidesInstantPlayByMemory) {
    struct Case {
        std::uint64_t memory_bytes;
        bool was_on;
        bool expected;
    } cases[] = {
        {16'000'000 * kib, false, true},   // about 15.26 GiB
        {15'000'000 * kib, false, false},  // about 14.31 GiB
        {15ull << 30, false, true},        // exactly 15 GiB
        {0, false, false},                 // memory unknown
        {15'000'000 * kib, true, true},    // switched on by hand stays on
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.memory_bytes);
        TempDataDir data;
        // instant_play_checked keeps its default, so the start still counts as the first although
        // a settings file exists.
        Settings before;
        before.instant_play = c.was_on;
        ASSERT_TRUE(save_settings(data.path(), before));
        Start start;
        auto app = start.run(options_with_memory(c.memory_bytes));
        ASSERT_TRUE(app);
        EXPECT_EQ((*app)->settings.instant_play, c.expected);
        EXPECT_TRUE((*app)->settings.instant_play_checked);
        // Reads the file back, since the decision must survive to the next start and not just live
        // in the App.
        Settings saved = read_settings_file(data.path());
        EXPECT_EQ(saved.instant_play, c.expected);
        EXPECT_TRUE(saved.instant_play_checked);
    }
}

TEST(SetupApp, AFailedFirstStartSaveKeepsTheDecisionInMemory) {
    TempDataDir data;
    // A folder with something in it sits where the save would write its temporary file, so the
    // save fails while the data folder itself stays usable.
    fs::create_directories(replace_temp_path(data.path() / "settings.json") / "in-the-way");
    Start start;
    auto app = start.run(options_with_memory(16'000'000 * kib));
    ASSERT_TRUE(app);
    EXPECT_TRUE((*app)->settings.instant_play);
    EXPECT_TRUE((*app)->settings.instant_play_checked);
    // The failed save must not leave a partial settings file, and the start succeeds all the same.
    EXPECT_FALSE(fs::exists(data.path() / "settings.json"));
}

TEST(SetupApp, LaterStartsNeitherDecideAgainNorSave) {
    TempDataDir data;
    // Holds just two keys, so comparing the text byte for byte below would reveal a rewrite that
    // kept the same values but added others.
    const std::string text = "{\"instant_play_checked\":true,\"instant_play\":false}";
    write_text(data.path() / "settings.json", text);
    Start start;
    // 64 GiB would switch instant play on if the decision were made again, so the false below
    // proves it was not.
    auto app = start.run(options_with_memory(64ull << 30));
    ASSERT_TRUE(app);
    EXPECT_FALSE((*app)->settings.instant_play);
    EXPECT_EQ(read_text(data.path() / "settings.json"), text);
}

TEST(SetupApp, PlainHttpUpdateServerIsDroppedInMemoryAndSavedOnlyWithTheFirstStart) {
    // With true nothing else asks for a save, so the file keeps the http address while memory has
    // none. With false the save of the first-start decision carries the emptied address to disk.
    for (bool checked : {true, false}) {
        SCOPED_TRACE(checked);
        TempDataDir data;
        std::string text = std::string("{\"update_repo\":\"http://updates.example\",\"instant_play_checked\":") +
                           (checked ? "true" : "false") + "}";
        write_text(data.path() / "settings.json", text);
        Start start;
        auto app = start.run(options_with_memory(0));
        ASSERT_TRUE(app);
        EXPECT_EQ((*app)->settings.update_repo, "");
        if (checked)
            EXPECT_EQ(read_text(data.path() / "settings.json"), text);
        else
            EXPECT_EQ(read_settings_file(data.path()).update_repo, "");
    }
}

TEST(SetupApp, KeepsHttpsUpdateServers) {
    for (std::string repo : {"https://u.example", "https://", "HTTPS://u.example", "https:/", "ftp://x"}) {
        SCOPED_TRACE(repo);
        TempDataDir data;
        Settings s;
        s.update_repo = repo;
        // Takes the first-start decision out of the picture, leaving the address as the only thing
        // under test.
        s.instant_play_checked = true;
        ASSERT_TRUE(save_settings(data.path(), s));
        Start start;
        auto app = start.run(options_with_memory(0));
        ASSERT_TRUE(app);
        EXPECT_EQ((*app)->settings.update_repo, repo.starts_with("https://") ? repo : "");
    }
}

TEST(SetupApp, AnUnparseableFileIsKeptAsideBeforeTheDefaultsAreSaved) {
    TempDataDir data;
    // The memory size is a string where a number belongs. That one value rejects the whole file,
    // so the valid "dark" is lost too and the theme falls back to "system".
    const std::string typo = "{\"default_memory_mb\":\"8192\",\"theme\":\"dark\"}";
    write_text(data.path() / "settings.json", typo);
    Start start;
    auto app = start.run(options_with_memory(0));
    ASSERT_TRUE(app);
    EXPECT_EQ((*app)->settings.theme, "system");
    // The user's text survives unchanged under the .bad name, so a typo does not cost them their
    // settings.
    EXPECT_EQ(read_text(data.path() / "settings.json.bad"), typo);
    EXPECT_EQ(read_settings_file(data.path()).theme, "system");
}

TEST(SetupApp, AnUnparseableFileThatCannotBeKeptAsideIsLeftAlone) {
    TempDataDir data;
    // The trailing comma makes this invalid JSON.
    const std::string typo = "{\"theme\":\"dark\",}";
    write_text(data.path() / "settings.json", typo);
    // A folder that is not empty takes the .bad name, so the broken file cannot be moved there.
    fs::create_directories(data.path() / "settings.json.bad" / "in-the-way");
    Start start;
    auto app = start.run(options_with_memory(0));
    ASSERT_TRUE(app);
    EXPECT_EQ((*app)->settings.theme, "system");
    EXPECT_TRUE((*app)->settings.instant_play_checked);
    // Saving the defaults now would destroy the only copy of the user's text, so the decision
    // stays in memory and the file is left as it was.
    EXPECT_EQ(read_text(data.path() / "settings.json"), typo);
}

TEST(SetupApp, CopiesThePresenceSwitches) {
    for (bool on : {true, false}) {
        TempDataDir data;
        Settings s;
        s.discord_status = on;
        // The two switches are always opposite, so a start that mixed them up or copied one into
        // both would fail.
        s.discord_show_server = !on;
        ASSERT_TRUE(save_settings(data.path(), s));
        Start start;
        auto app = start.run(options_with_memory(0));
        ASSERT_TRUE(app);
        EXPECT_EQ((*app)->presence.enabled.load(), on);
        EXPECT_EQ((*app)->presence.show_server.load(), !on);
    }
}

TEST(SetupApp, ScansTheShippedClientBuildsOfTheResourceFolder) {
    TempDataDir data;
    TempDir resources;
    // The versions are picked so that sorting as text would go wrong: 1.21.10 is newer than 1.21.3
    // but comes before it alphabetically. other.jar does not fit the name pattern and must not be
    // counted.
    write_text(resources / "resources" / "client" / "corvanel-client-1.21.3.jar", "jar");
    write_text(resources / "resources" / "client" / "corvanel-client-1.21.10.jar", "jar");
    write_text(resources / "resources" / "client" / "other.jar", "jar");
    SetupOptions options = options_with_memory(0);
    options.find_resources = [&] { return Result<fs::path>(resources.path()); };
    Start start;
    auto app = start.run(options);
    ASSERT_TRUE(app);
    ASSERT_EQ((*app)->client_builds.size(), 2u);
    EXPECT_EQ((*app)->client_builds[0].first, "1.21.10");
    auto info = app_info_of(**app);
    // Two jars give four versions: the builds themselves, newest first, then 1.21.2 and 1.21.9,
    // for which no jar was written. The raw text is compared, so key order and the program version
    // count as well.
    EXPECT_EQ(info.dump(), R"({"version":"1.0.5","data_dir":")" + data.path().string() +
                               R"(","client_versions":["1.21.10","1.21.3","1.21.2","1.21.9"]})");
}

TEST(SetupApp, WithoutAResourceFolderStartsWithNoClientVersions) {
    TempDataDir data;
    Start start;
    auto app = start.run(options_with_memory(0));
    ASSERT_TRUE(app);
    EXPECT_TRUE((*app)->client_builds.empty());
    // The command must answer with an empty array here, not with null or a missing key.
    EXPECT_EQ(app_info_of(**app)["client_versions"], Json::array());
}

TEST(SetupApp, StartValuesAreEmpty) {
    TempDataDir data;
    Start start;
    auto app = start.run(options_with_memory(0));
    ASSERT_TRUE(app);
    App& a = **app;
    EXPECT_TRUE(a.games.empty());
    EXPECT_TRUE(a.update_checks.empty() && a.skin_overrides.empty());
    EXPECT_FALSE(a.version_cache.has_value());
    EXPECT_FALSE(a.games.has_warm());
    EXPECT_FALSE(a.main_minimized.load());
    EXPECT_FALSE(a.instant_lock.is_locked());
    EXPECT_TRUE(a.accounts.accounts.empty());
    EXPECT_FALSE(a.accounts.active.has_value());
}

TEST(SetupApp, TheShellOverloadStartsWithTheMachinesOwnValues) {
    TempDataDir data;
    RecorderShell shell;
    auto app = setup_app(shell);
    ASSERT_TRUE(app) << app.error().text();
    EXPECT_TRUE((*app)->settings.instant_play_checked);
    // The start time is that of the process, not the moment setup_app was called.
    EXPECT_EQ((*app)->started, process_start_instant());
}

TEST(SetupApp, RemovesWhatInterruptedSavesLeftInTheLaunchersOwnFolders) {
    TempDataDir data;
    std::string gone = pid_of_no_process();
    // Builds the name of an interrupted save: with process 4242, settings.json becomes
    // ".settings.json.4242.part".
    auto temp = [&](const fs::path& dir, const std::string& name) { return dir / ("." + name + "." + gone + ".part"); };
    fs::path d = data.path(), instance = d / "instances" / "pack";
    // This test's own process is alive, so files that carry its id count as work in progress.
    const std::string self = std::to_string(::getpid());
    const fs::path removed[] = {
        temp(d, "settings.json"),
        temp(d, "accounts.dat"),
        temp(d / "skins", "library.json"),
        temp(instance, "corvanel.json"),
        temp(instance / "config", "sodium-options.json"),
        temp(instance / "mods", "a.jar"),
        instance / (".a.jar." + gone + "-1.part"),  // downloads, wherever they land
        instance / "mods" / (".sodium.jar." + gone + "-12.part"),
        d / "libraries/org/lwjgl/lwjgl/3.3.3" / (".lwjgl-3.3.3.jar." + gone + "-0.part"),
        d / "assets/objects/ab" / (".ab12." + gone + "-7.part"),
        d / "runtimes" / (".OpenJDK21U-jre_x64_linux_hotspot_21.0.5_11.tar.gz." + gone + "-3.part"),
        d / "cache" / (".modpack-1765000000000.mrpack." + gone + "-2.part"),
        d / "cache" / "modpack-1765000000000.mrpack",  // a killed install's download, no install runs yet
        d / "cache" / "modpack-1765000000000-2.mrpack",
        d / "cache" / ("import-" + gone + "-1765000000000") / "overrides/options.txt",  // an unpacked import
        d / "instances" / "killed" / (".importing." + gone),                            // a killed import's instance
        d / "instances" / "killed" / "mods/a.jar",
    };
    // Near misses of the names above: they carry a running process, carry none, or do not fit the
    // pattern.
    const fs::path kept[] = {
        instance / (".a.jar." + self + "-1.part"),
        d / "cache" / ("import-" + self + "-1765000000000") / "options.txt",
        d / "cache" / "import-1765000000000" / "options.txt",  // no process named: not provably a leftover
        d / "instances" / "running" / (".importing." + self),
        instance / "saves/World/.level.dat.tmp",
        instance / ".a.jar.part",
        d / "cache" / "modpack-latest.mrpack",
    };
    for (const auto& path : removed) write_text(path, "x");
    for (const auto& path : kept) write_text(path, "x");

    RecorderShell shell;
    auto app = setup_app(shell);
    ASSERT_TRUE(app) << app.error().text();
    // Checked straight after setup_app returns, so the removal has to be finished by then and not
    // left to a background job.
    for (const auto& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    // The unpacked folder itself has to go, not just the file inside it.
    EXPECT_FALSE(fs::exists(d / "cache" / ("import-" + gone + "-1765000000000")));
    EXPECT_FALSE(fs::exists(d / "instances" / "killed"));
    // A folder that merely held a leftover stays, even when it is now empty.
    EXPECT_TRUE(fs::is_directory(d / "libraries/org/lwjgl/lwjgl/3.3.3"));
}

// An environment variable set for one test.
struct ScopedEnv {
    std::string name;
    // Empty when the variable was not set at all, which differs from being set to an empty string.
    std::optional<std::string> previous;
    ScopedEnv(std::string variable, const std::string& value) : name(std::move(variable)) {
        // Copied into a string before setenv runs, because the pointer from getenv may no longer
        // be valid afterwards.
        if (const char* old = std::getenv(name.c_str())) previous = old;
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    // Puts the old value back, or removes the variable if there was none, so later tests in this
    // process see the environment they would have had.
    ~ScopedEnv() {
        if (previous)
            ::setenv(name.c_str(), previous->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

// A Unix socket bound at `path`; listening, or closed at once as a killed run leaves it.
int bound_socket(const fs::path& path, bool listening) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // snprintf keeps the terminating zero but cuts what does not fit; sun_path has 108 bytes on
    // Linux, so the path must be shorter than that.
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    if (listening) {
        EXPECT_EQ(::listen(fd, 4), 0);
        // The caller owns this descriptor and has to keep it open for as long as the socket should
        // answer.
        return fd;
    }
    ::close(fd);
    // Closing a bound Unix socket leaves its name in the file system; connecting to it is then
    // refused.
    return -1;
}

TEST(SetupApp, RemovesWhatKilledWorkLeftWhereverItsNamesLie) {
    TempDataDir data;
    TempDir out, tmp;
    // Declared after the two folders, so both variables are restored before the folders they point
    // to are destroyed.
    ScopedEnv appimage("APPIMAGE", (out / "Corvanel.AppImage").string());
    ScopedEnv tmpdir("TMPDIR", tmp.path().string());
    std::string gone = pid_of_no_process();
    const std::string self = std::to_string(::getpid());
    fs::path d = data.path(), instance = d / "instances" / "pack";
    const fs::path removed[] = {
        d / "cache/studio" / (".3f2a.zip." + gone + "-4.part"),  // a pack's download
        d / "cache/studio" / (".import-2." + gone + ".part"),    // a local pack's copy
        d / "cache/brand" / (".sun.png." + gone + ".part"),
        d / "synced" / (".options.txt." + gone + ".part"),
        instance / "resourcepacks" / (".Faithful.zip." + gone + ".1.part"),              // an added file's copy
        instance / "resourcepacks" / (".Faithful." + gone + ".2.part") / "pack.mcmeta",  // an added folder's
        out / (".pack.mrpack." + gone + ".0.part"),                                      // an export's, recorded below
        out / (".Corvanel.AppImage." + gone + ".part"),                                  // an update's
    };
    // Each path lacks one thing that would make it a leftover, such as the import mark, the
    // leading dot, a journal entry, a dead process or being a socket.
    const fs::path kept[] = {
        instance / "corvanel.json",
        d / "instances" / "mine" / "options.txt",  // no mark: not provably a leftover
        d / "cache/studio" / ("import-2." + gone + ".part"),
        out / "pack.mrpack",
        out / "Corvanel.AppImage",
        out / (".other.mrpack." + gone + ".0.part"),  // recorded by no journal
        out / (".pack.mrpack." + self + ".0.part"),
        tmp / "corvanel-0123456789abcdef01234567.txt",
    };
    for (const auto& path : removed) write_text(path, "x");
    for (const auto& path : kept) write_text(path, "x");
    // An export may land in any folder, so the dead process's journal tells the start where to
    // look. The entry is the finished file's path ended by a zero byte; adding it as a char
    // matters, since the literal "\0" would append nothing. From it the start finds
    // ".pack.mrpack.<pid>.0.part" and leaves pack.mrpack alone.
    write_text(d / ("temporaries-" + gone + ".journal"), (out / "pack.mrpack").string() + '\0');
    // Reserved, and killed before the import's mark went in.
    fs::create_directories(d / "instances" / "reserved");
    // Of the three sockets only this one may go: it has the launcher's prefix and nobody listens.
    // The second still answers, and the third is just as dead but has another prefix.
    const fs::path dead_socket = tmp / "corvanel-0123456789abcdef01234567.sock";
    const fs::path live_socket = tmp / "corvanel-76543210fedcba9876543210.sock";
    const fs::path other_socket = tmp / "other-0123456789abcdef01234567.sock";
    bound_socket(dead_socket, false);
    bound_socket(other_socket, false);
    int listening = bound_socket(live_socket, true);

    RecorderShell shell;
    auto app = setup_app(shell);
    ASSERT_TRUE(app) << app.error().text();
    for (const auto& path : removed) EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_FALSE(fs::exists(instance / "resourcepacks" / (".Faithful." + gone + ".2.part")));
    EXPECT_FALSE(fs::exists(d / ("temporaries-" + gone + ".journal")));
    // An instance folder with nothing in it counts as a killed reservation, while "mine", which
    // holds a file but no mark, is kept.
    EXPECT_FALSE(fs::exists(d / "instances" / "reserved"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dead_socket)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(live_socket)));
    EXPECT_TRUE(fs::exists(fs::symlink_status(other_socket)));
    ::close(listening);
}

TEST(SetupApp, AKilledImportsFolderIsGoneAndNoLongerHoldsUpTheStorageCleaner) {
    TempDataDir data;
    std::string gone = pid_of_no_process();
    fs::path d = data.path();
    fs::create_directories(d / "instances" / "reserved");  // killed before its mark went in
    // The mark is an empty file: its name alone says which process was importing.
    write_text(d / "instances" / "half" / (".importing." + gone), "");
    write_text(d / "instances" / "half" / "mods" / "a.jar", "x");
    write_text(d / "libraries" / "old.jar", "x");
    const std::uint64_t now = 1'765'000'000'000;
    // Planned before the start to show that the unfinished instance really blocks the check of
    // shared files; the same call after the start must carry no note.
    EXPECT_EQ(plan_storage_groups(d, now).note,
              "reserved is not installed yet, so shared game files were not checked.");

    RecorderShell shell;
    auto app = setup_app(shell);
    ASSERT_TRUE(app) << app.error().text();
    EXPECT_FALSE(fs::exists(d / "instances" / "reserved"));
    EXPECT_FALSE(fs::exists(d / "instances" / "half"));
    EXPECT_EQ(plan_storage_groups(d, now).note, std::nullopt);
}

// The limit is inclusive: a token ending 21,600,000 ms from now is due, one ending 21,601,000 ms
// from now is not.
TEST(TokenRefresh, NeededWhenTheActiveTokenEndsWithinSixHours) {
    const std::uint64_t now = 1'700'000'000'000;
    const std::uint64_t six_hours = 6 * 3600 * 1000;
    Store store;
    // Account c guards the arithmetic: the times are unsigned, so computing 0 - now would wrap to
    // a huge remaining time and make an expired token look fresh.
    store.accounts = {{.uuid = "a", .mc_expires_ms = now + six_hours},
                      {.uuid = "b", .mc_expires_ms = now + six_hours + 1000},
                      {.uuid = "c", .mc_expires_ms = 0}};
    struct Case {
        std::optional<std::string> active;
        bool expected;
    } cases[] = {
        {"a", true},        // exactly six hours away
        {"b", false},       // one second later
        {"c", true},        // already expired
        {"nobody", false},  // the active id names no stored account
        {std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.active.value_or("none"));
        store.active = c.active;
        EXPECT_EQ(token_refresh_needed(store, now), c.expected);
    }
}

TEST(ExitPath, StopsThePreStartedGame) {
    App app;
    // The App is filled by hand and never went through setup_app, so the exit path is tested on
    // its own.
    app.games.put_warm(WarmGame{"inst", "{}", nullptr, nullptr, 1});
    on_app_exit(app);
    EXPECT_FALSE(app.games.has_warm());
}

TEST(ResourceDir, FollowsTheBuildTreeAppImageAndInstallLayouts) {
    TempDir root;
    // The environment is passed in as a function, so the lookup does not depend on what the
    // machine running the test has set.
    auto no_env = [](const char*) -> std::optional<std::string> { return std::nullopt; };

    // The notices file beside the executable is what marks a build tree; the executable itself is
    // never created.
    write_text(root / "build" / "shell" / "THIRD-PARTY-NOTICES.txt", "n");
    EXPECT_EQ(find_resource_dir(root / "build" / "shell" / "corvanel", no_env), root / "build" / "shell");

    fs::create_directories(root / "usr" / "share" / "corvanel");
    // With no notices file beside it, the executable in usr/bin leads to the sibling
    // usr/share/corvanel, which was created just above.
    EXPECT_EQ(find_resource_dir(root / "usr" / "bin" / "corvanel", no_env), root / "usr" / "share" / "corvanel");

    auto appdir = [&](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "APPDIR") return (root / "app").string();
        return std::nullopt;
    };
    // Nothing exists under root/app, so for an executable that lies inside APPDIR the answer comes
    // from the paths alone.
    EXPECT_EQ(find_resource_dir(root / "app" / "usr" / "bin" / "corvanel", appdir),
              root / "app" / "usr" / "share" / "corvanel");
    // An APPDIR left in the environment by another program does not count.
    EXPECT_EQ(find_resource_dir(root / "usr" / "bin" / "corvanel", appdir), root / "usr" / "share" / "corvanel");

    // No notices file, no share folder and no APPDIR: the lookup reports failure instead of
    // guessing a folder.
    EXPECT_FALSE(find_resource_dir(root / "elsewhere" / "corvanel", no_env));
}

}  // namespace
}  // namespace corvanel
