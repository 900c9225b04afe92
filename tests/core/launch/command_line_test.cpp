/*
 * Starts a fake java through start_game and checks the command line, environment and working
 * folder it was given, or the error when the start is refused. A test installs a spec into the
 * instance folder, adjusts the options or the files on disk, and calls start_game, which loads
 * that spec again. The fake java leaves what it received in text files in the instance folder, so
 * run waits for it to end before reading them. Other tests cover the check of the recorded files,
 * which may write new times back into instance.json.
 */
#include "core/launch/command_line.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/core/launch/launch_fixture.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using namespace testing;

// Polls every 10 ms until the child has ended, polling fails or hang_guard has passed. It returns
// in the same way in all three cases and reports no failure itself, so a hanging child shows up in
// what the caller reads afterwards.
void wait_for(LaunchedGame& game) {
    for (auto until = std::chrono::steady_clock::now() + hang_guard; std::chrono::steady_clock::now() < until;) {
        auto status = game.child.child.try_wait();
        if (!status || *status) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Sets the access and the modification time to the same whole second. The spec records
// milliseconds, so 1'700'000'000 here is 1'700'000'000'000 there.
void set_mtime(const fs::path& file, std::int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

struct Launch : ::testing::Test {
    // Must stay ahead of dir and shared, whose initializers use it.
    TempDir root;
    fs::path dir = root / "instance";
    fs::path shared = root / "data";

    LaunchOptions options() {
        LaunchOptions o;
        o.account = {"Steve", "0123abcd", "secret-token"};
        o.data_dir = shared;
        o.online_base = "http://127.0.0.1:1";
        // A fixed clock keeps the time of day out of the results.
        o.clock = [] { return std::uint64_t{1000}; };
        return o;
    }
    // Saves the spec and returns the same value. A test that changes the returned spec has to save
    // it again, as start_game reads the one on disk. Calling it again replaces the earlier spec.
    InstanceSpec install(const fs::path& java, const std::string& version) {
        fs::create_directories(dir);
        auto spec = sample_spec(shared, java, version);
        EXPECT_TRUE(save_instance_spec(dir, spec));
        return spec;
    }
    // The arguments the fake java was started with, program excluded.
    std::vector<std::string> run(const LaunchOptions& o) {
        auto game = start_game(dir, o);
        // ASSERT_TRUE works in void functions only, so the failure is recorded here and the next
        // line returns an empty list.
        EXPECT_TRUE(game) << game.error().text();
        if (!game) return {};
        wait_for(*game);
        return recorded_lines(dir / "argv.txt");
    }
    // Takes the arguments in front of the first one starting with "-Dfabric", which follows the
    // memory, collector and archive flags on the command line. Without such an argument the whole
    // list comes back, so a comparison would fail visibly.
    std::vector<std::string> jvm_flags(const std::vector<std::string>& argv) {
        auto end =
            std::find_if(argv.begin(), argv.end(), [](const std::string& a) { return a.starts_with("-Dfabric"); });
        return {argv.begin(), end};
    }
};

// The order is part of what is checked: the JVM wants the unlocking option ahead of the
// experimental ones it allows.
const std::vector<std::string> g1 = {"-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC",
                                     "-XX:G1NewSizePercent=20",          "-XX:G1ReservePercent=20",
                                     "-XX:MaxGCPauseMillis=50",          "-XX:G1HeapRegionSize=32M"};

// The first list is taken by value and extended, so shared lists such as g1 stay unchanged.
std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(Launch, TheFullCommandLineInItsOrder) {
    auto java = fake_java_home(root / "jdk", "21.0.5");
    auto spec = install(java, "21.0.5");
    auto o = options();
    o.memory_mb = 2048;
    o.gc = "zgc";
    o.app_cds = true;
    o.marks_file = dir / "logs" / "corvanel-markers.jsonl";
    o.extra_jvm_args = {"-Dcorvanel.theme=dark"};
    // The second argument looks like a placeholder but must arrive as written: arguments added for
    // one launch are not expanded.
    o.extra_game_args = {"--quickPlayMultiplayer", "${auth_player_name}"};
    o.env = {{"CORVANEL_IPC_SECRET", "abc"}};
    auto argv = run(o);

    auto cds = dir / ".cache" / "appcds" / "java-21.0.5.jsa";
    auto classpath = (shared / "libraries" / "lib.jar").string() + ":" + (shared / "versions" / "1.21.4.jar").string();
    // JVM options have to come before the main class, as java hands everything after it to the
    // game. The extra JVM argument therefore sits among the properties, and the extra game
    // arguments follow those of the spec. The whole list is compared, so the value set through env
    // is also shown not to appear in it.
    std::vector<std::string> expected = {"-Xmx2048M",
                                         "-XX:+UseZGC",
                                         "-XX:+ZGenerational",
                                         "-XX:+AutoCreateSharedArchive",
                                         "-XX:SharedArchiveFile=" + cds.string(),
                                         "-Dfabric.gameJarPath=" + (shared / "versions" / "1.21.4.jar").string(),
                                         "-Dcorvanel.launcher=1.0.5",
                                         "-Dcorvanel.online=http://127.0.0.1:1",
                                         "-Dcorvanel.bench.out=" + o.marks_file->string(),
                                         "-Dcorvanel.theme=dark",
                                         "-Djava.library.path=" + (dir / "natives").string(),
                                         "-cp",
                                         classpath,
                                         spec.main_class,
                                         "--username",
                                         "Steve",
                                         "--accessToken",
                                         "secret-token",
                                         "--assetsDir",
                                         (shared / "assets").string(),
                                         "--version",
                                         "1.21.4",
                                         "--quickPlayMultiplayer",
                                         "${auth_player_name}"};
    EXPECT_EQ(argv, expected);
    // The archive's folder exists once the game has been started, although nothing in this test
    // made it.
    EXPECT_TRUE(fs::is_directory(cds.parent_path()));
    auto env = recorded_lines(dir / "env.txt");
    EXPECT_NE(std::find(env.begin(), env.end(), "CORVANEL_IPC_SECRET=abc"), env.end());
    // Compared in canonical form, as the temporary folder may be reached through a symbolic link.
    EXPECT_EQ(recorded_lines(dir / "cwd.txt"), std::vector<std::string>{fs::canonical(dir).string()});
}

// The choice depends on the major number, so "23" works as well as "21.0.5". ZGC is used from 21
// on in these cases: 21 also needs -XX:+ZGenerational, while 23 and 25 get the plain flag because
// generational mode is the default there. Java 17 and an unreadable version fall back to G1 even
// when zgc is asked for. Compact object headers come with 25 and stand before the memory limit.
TEST_F(Launch, JavaFlagsFollowTheJavaMajorCollectorAndSharingArchive) {
    struct Case {
        std::string version;
        std::string gc;
        bool app_cds;
        std::vector<std::string> flags;
    };
    const std::string cds_25 = "-XX:SharedArchiveFile=" + (dir / ".cache/appcds/java-25.0.1.jsa").string();
    std::vector<Case> cases = {
        {"17.0.15", "zgc", false, concat({"-Xmx4096M"}, g1)},
        // Java 17 refuses to create its own archive: no flags, no folder.
        {"17.0.15", "auto", true, concat({"-Xmx4096M"}, g1)},
        {"21.0.5", "auto", false, concat({"-Xmx4096M"}, g1)},
        {"21.0.5", "zgc", false, {"-Xmx4096M", "-XX:+UseZGC", "-XX:+ZGenerational"}},
        {"23", "zgc", false, {"-Xmx4096M", "-XX:+UseZGC"}},
        {"25.0.1",
         "zgc",
         true,
         {"-XX:+UseCompactObjectHeaders", "-Xmx4096M", "-XX:+UseZGC", "-XX:+AutoCreateSharedArchive", cds_25}},
        {"25.0.1", "auto", false, concat({"-XX:+UseCompactObjectHeaders", "-Xmx4096M"}, g1)},
        {"unknown", "zgc", true, concat({"-Xmx4096M"}, g1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + " " + c.gc);
        // All cases share one instance folder, so an archive folder left by the 25.0.1 case would
        // make the next one fail.
        fs::remove_all(dir / ".cache");
        install(fake_java_home(root / "jdk", c.version), c.version);
        auto o = options();
        o.gc = c.gc;
        o.app_cds = c.app_cds;
        EXPECT_EQ(jvm_flags(run(o)), c.flags);
        // The archive flag is the last one whenever it is expected, so the last element tells
        // whether the folder should be there. Each expected list has at least the memory limit, so
        // back() is valid.
        EXPECT_EQ(fs::exists(dir / ".cache" / "appcds"), c.flags.back().starts_with("-XX:SharedArchiveFile"));
    }
}

// The instance was installed with 17 and is run with 25. The flags follow 25, which gives five of
// them with ZGC, compact headers and the archive, but the archive is named after the instance's
// 17.0.15.
TEST_F(Launch, AnOverrideIsJudgedByItsOwnVersionAndTheArchiveKeepsTheInstancesName) {
    install(fake_java_home(root / "jdk17", "17.0.15"), "17.0.15");
    auto o = options();
    o.gc = "zgc";
    o.app_cds = true;
    o.java_override = fake_java_home(root / "jdk25", "25.0.1");
    auto flags = jvm_flags(run(o));
    ASSERT_EQ(flags.size(), 5u);
    EXPECT_EQ(flags[0], "-XX:+UseCompactObjectHeaders");
    EXPECT_EQ(flags[4], "-XX:SharedArchiveFile=" + (dir / ".cache/appcds/java-17.0.15.jsa").string());

    // An override without a readable version counts as major 0.
    fs::remove(root / "jdk25" / "release");
    // The options still ask for ZGC and an archive, yet both are dropped: the instance's own
    // version does not stand in for the unreadable one.
    EXPECT_EQ(jvm_flags(run(o)), concat({"-Xmx4096M"}, g1));
}

// Expansion stops at the first unknown key and the rest is kept as it is. In the fourth case the
// name becomes Steve, then ${nope} stops it and ${version_name} stays although the table knows it.
// An opening without a closing brace is also left alone.
TEST(Placeholders, KnownKeysFillFromTheLeftUntilTheFirstUnknownOne) {
    Placeholders table = {{"auth_player_name", "Steve"}, {"version_name", "1.21.4"}};
    struct Case {
        std::string arg, expected;
    };
    for (const auto& c : std::vector<Case>{
             {"${auth_player_name}", "Steve"},
             {"--name=${auth_player_name}-${version_name}!", "--name=Steve-1.21.4!"},
             {"${nope} ${auth_player_name}", "${nope} ${auth_player_name}"},
             {"${auth_player_name} ${nope} ${version_name}", "Steve ${nope} ${version_name}"},
             {"a ${auth_player_name", "a ${auth_player_name"},
             {"plain", "plain"},
             {"", ""},
         }) {
        EXPECT_EQ(expand_placeholders(c.arg, table), c.expected) << c.arg;
    }
    auto full = launch_placeholders("/i", InstanceSpec{}, {"n", "u", "t"}, "/a", "cp");
    EXPECT_EQ(full.size(), 18u);
    EXPECT_EQ(full.at("natives_directory"), "/i/natives");
}

TEST_F(Launch, UnchangedFilesAreNeitherReadNorRecorded) {
    auto spec = install(fake_java_home(root / "jdk", "17.0.15"), "17.0.15");
    // A wrong digest with the recorded time: passing proves the file was not hashed.
    spec.index[1].sha1 = std::string(40, '0');
    ASSERT_TRUE(save_instance_spec(dir, spec));
    auto before = read_text(dir / "instance.json");
    auto stamp = fs::last_write_time(dir / "instance.json");
    ASSERT_TRUE(start_game(dir, options()));
    EXPECT_EQ(read_text(dir / "instance.json"), before);
    // Rewriting the file with the same bytes would pass the text comparison, so the time is
    // checked too.
    EXPECT_EQ(fs::last_write_time(dir / "instance.json"), stamp);
}

TEST_F(Launch, ATouchedButUnchangedFileIsHashedOnceAndItsNewTimeKept) {
    auto spec = install(fake_java_home(root / "jdk", "17.0.15"), "17.0.15");
    fs::path library = spec.index[1].path.to_path();
    set_mtime(library, 1'700'000'000);
    ASSERT_TRUE(start_game(dir, options()));
    auto saved = load_instance_spec(dir).value();
    // The size still matched and the digest confirmed the content, so the start went on and stored
    // the new time. The entry that was not touched must stay exactly as installed.
    EXPECT_EQ(saved.index[1].mtime_ms, 1'700'000'000'000u);
    EXPECT_EQ(saved.index[0], spec.index[0]);

    // The next start takes the fast path: a now wrong digest is never looked at.
    saved.index[1].sha1 = std::string(40, '0');
    ASSERT_TRUE(save_instance_spec(dir, saved));
    EXPECT_TRUE(start_game(dir, options()));
}

TEST_F(Launch, ChangedOrMissingFilesAskForAReinstallAndRecordNothing) {
    struct Case {
        std::string name;
        std::function<void(InstanceSpec&)> damage;
        std::string error;  // "<path>" stands for the library's path
    };
    // A different length is enough to refuse a file. With the same length, a time other than the
    // recorded one leads to the digest, and the file counts as changed if the digest differs or
    // there is none. The first and third cases set the time by hand so that it surely differs;
    // otherwise the file could pass unread. A deleted file has its own message with the system's
    // reason.
    std::vector<Case> cases = {
        {"same length, other bytes",
         [](InstanceSpec& s) {
             write_text(s.index[1].path.to_path(), "JAR BYTES");
             set_mtime(s.index[1].path.to_path(), 1'700'000'000);
         },
         "<path> changed since install; run install again"},
        {"other length", [](InstanceSpec& s) { write_text(s.index[1].path.to_path(), "x"); },
         "<path> changed since install; run install again"},
        {"no digest",
         [](InstanceSpec& s) {
             s.index[1].sha1.reset();
             set_mtime(s.index[1].path.to_path(), 1'700'000'000);
         },
         "<path> changed since install; run install again"},
        {"deleted", [](InstanceSpec& s) { fs::remove(s.index[1].path.to_path()); },
         "missing <path>; run install again: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = install(fake_java_home(root / "jdk", "17.0.15"), "17.0.15");
        // An earlier touched-but-same file must not be recorded by a check that fails later.
        set_mtime(spec.index[0].path.to_path(), 1'600'000'000);
        c.damage(spec);
        ASSERT_TRUE(save_instance_spec(dir, spec));
        auto before = read_text(dir / "instance.json");
        auto game = start_game(dir, options());
        ASSERT_FALSE(game);
        auto expected = c.error;
        // Every error text above must contain the marker, which is 6 characters long; replace
        // would throw if find came back empty-handed.
        expected.replace(expected.find("<path>"), 6, spec.index[1].path.string());
        EXPECT_EQ(game.error().text(), expected);
        EXPECT_EQ(game.error().kind(), ErrorKind::game_files_damaged);
        EXPECT_EQ(read_text(dir / "instance.json"), before);
        // The fake java would have written this file, so its absence shows that nothing was
        // started.
        EXPECT_FALSE(fs::exists(dir / "argv.txt"));
    }
}

TEST_F(Launch, BadSpecsFailBeforeAnythingStarts) {
    auto java = fake_java_home(root / "jdk", "17.0.15");
    struct Case {
        std::string name;
        std::function<void(InstanceSpec&)> change;
        std::string error;
    };
    // The classpath is joined with colons, so "/x:y.jar" would reach java as two entries, "/x" and
    // "y.jar". The asset index must be among the recorded files, which an empty index cannot
    // satisfy. Both errors are of kind other, not game_files_damaged.
    std::vector<Case> cases = {
        {"colon in classpath", [](InstanceSpec& s) { s.classpath.push_back("/x:y.jar"); },
         "a classpath entry contains the path separator"},
        {"empty index", [](InstanceSpec& s) { s.index.clear(); }, "asset index not in file index"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto spec = install(java, "17.0.15");
        c.change(spec);
        ASSERT_TRUE(save_instance_spec(dir, spec));
        auto game = start_game(dir, options());
        ASSERT_FALSE(game);
        EXPECT_EQ(game.error().text(), c.error);
        EXPECT_EQ(game.error().kind(), ErrorKind::other);
    }
}

// Both homes lack lib/modules. The one under the data folder's runtimes is refused before the
// start, while the one elsewhere is started as it is.
TEST_F(Launch, OnlyAManagedJavaIsCheckedForMissingFiles) {
    auto managed = fake_java_home(shared / "runtimes" / "temurin-jdk-17.0.15+6", "17.0.15");
    fs::remove(shared / "runtimes" / "temurin-jdk-17.0.15+6" / "lib" / "modules");
    install(managed, "17.0.15");
    auto game = start_game(dir, options());
    ASSERT_FALSE(game);
    EXPECT_EQ(game.error().text(), "Java in " + managed.string() + " is missing files; run install again");
    EXPECT_EQ(game.error().kind(), ErrorKind::game_files_damaged);

    auto system = fake_java_home(root / "system-jdk", "17.0.15");
    fs::remove(root / "system-jdk" / "lib" / "modules");
    install(system, "17.0.15");
    EXPECT_TRUE(start_game(dir, options()));
}

// The text is the one load_instance_spec gives, but the kind changes from not_found to
// game_files_damaged on the way through start_game.
TEST_F(Launch, AnInstanceNeverInstalledHasDamagedGameFiles) {
    fs::create_directories(dir);
    auto game = start_game(dir, options());
    ASSERT_FALSE(game);
    EXPECT_EQ(game.error().text(),
              "no instance.json in " + dir.string() + "; install it first: No such file or directory");
    EXPECT_EQ(game.error().kind(), ErrorKind::game_files_damaged);
}

TEST_F(Launch, AJavaThatCannotRunIsAStartFailureWithoutRepairWords) {
    auto java = fake_java_home(root / "jdk", "17.0.15");
    // With no execute bit at all the system refuses even root. The file itself is there, so the
    // failure comes from starting the program and carries the system's reason.
    fs::permissions(java, fs::perms::owner_read | fs::perms::owner_write);
    install(java, "17.0.15");
    auto game = start_game(dir, options());
    ASSERT_FALSE(game);
    EXPECT_EQ(game.error().text(), "start " + java.string() + ": Permission denied");
    EXPECT_NE(game.error().kind(), ErrorKind::game_files_damaged);
}

}  // namespace
}  // namespace corvanel
