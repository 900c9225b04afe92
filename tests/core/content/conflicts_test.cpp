/*
 * Fills an instance's mods folder with small generated jars, runs find_mod_conflicts over it and
 * compares the issues it returns, down to their wording and files. Jar metadata goes through a
 * JarMetaCache, so some tests also check when a jar is opened again and whether several threads
 * can share one cache. The last test goes through check_mods, which takes the game, loader and
 * Java versions from the saved instance instead of from arguments.
 */
#include "core/content/conflicts.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <thread>

#include "core/instances/instance.hpp"
#include "tests/core/content/jar_builder.hpp"
#include "tests/core/content/predicate_table.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_mod_jar;
using testing::write_text;
using testing::write_zip;
using testing::zip_bytes;

// fabric.mod.json of a mod; `extra` is appended inside the object.
std::string mod(const std::string& id, const std::string& version, const std::string& extra = "") {
    // `extra` must begin with a comma because it directly follows the version. The name is the id
    // plus "-name", so a message saying "m-name" shows that the display name was used and not the
    // id.
    return R"({"schemaVersion":1,"id":")" + id + R"(","name":")" + id + R"(-name","version":")" + version + "\"" +
           extra + "}";
}

// Gives each test an instance folder of its own and an empty cache. The order of the fields
// matters: `dir` is built from `temp`, and `mods` from `dir`.
class ModConflicts : public ::testing::Test {
protected:
    TempDir temp;
    fs::path dir = temp / "inst";
    fs::path mods = dir / "mods";
    // Kept for the whole test, so repeated calls to issues() reuse what earlier ones read.
    JarMetaCache cache;

    void jar(const std::string& file, const std::string& mod_json) { write_mod_jar(mods / file, mod_json); }

    std::vector<ModIssue> issues(std::uint32_t java = 21) {
        return find_mod_conflicts(dir, "1.21.1", "0.16.9", java, cache);
    }
};

// The check before Play agrees with Fabric Loader on every row of the table:
// a mod whose Minecraft range refuses the game, or whose dependency refuses
// the version installed, is named; one the loader accepts is not.
TEST_F(ModConflicts, FlagsExactlyWhatFabricLoaderRefuses) {
    const auto& table = testing::predicate_table();
    for (std::size_t i = 0; i < table.minecraft.size(); ++i) {
        const auto& row = table.minecraft[i];
        // Every row has its own game version and instance, so no other mod can cause the issue
        // looked for.
        TempDir instance;
        std::string depends = Json{{"minecraft", row.depends}}.dump();
        write_mod_jar(instance / "mods" / "row.jar", mod("row", "1.0", R"(,"depends":)" + depends));
        auto found = find_mod_conflicts(instance.path(), row.game, "0.16.9", 21, cache);
        bool named = std::any_of(found.begin(), found.end(), [](const ModIssue& i) { return i.kind == "minecraft"; });
        EXPECT_EQ(named, !row.loads) << row.label();
    }
    // These rows share one folder and one check. The row number in the ids keeps them apart:
    // needs3 depends on lib3 and on nothing else.
    for (std::size_t i = 0; i < table.mods.size(); ++i) {
        const auto& row = table.mods[i];
        std::string n = std::to_string(i);
        jar("needs-" + n + ".jar",
            mod("needs" + n, "1.0", R"(,"depends":{"lib)" + n + R"(":)" + Json(row.depends).dump() + "}"));
        jar("lib-" + n + ".jar", mod("lib" + n, row.installed));
    }
    auto found = issues();
    for (std::size_t i = 0; i < table.mods.size(); ++i) {
        const auto& row = table.mods[i];
        std::string file = "needs-" + std::to_string(i) + ".jar";
        // The match is on the exact file list, which ties an issue to its row; the message is not
        // needed.
        bool named = std::any_of(found.begin(), found.end(), [&](const ModIssue& issue) {
            return issue.kind == "missing" && issue.files == std::vector<std::string>{file};
        });
        EXPECT_EQ(named, !row.loads) << row.depends << " on " << row.installed << " (" << row.from << ")";
    }
}

TEST_F(ModConflicts, DuplicatesNameTheLowerVersions) {
    jar("a.jar", mod("sodium", "0.6.0"));
    jar("b.jar", mod("sodium", "0.5.8"));
    jar("c.jar", mod("lithium", "1.0"));
    jar("d.jar", mod("lithium", "3.0"));
    jar("e.jar", mod("lithium", "2.0"));
    auto found = issues();
    ASSERT_EQ(found.size(), 2u);
    // Keyed by message so that the test does not depend on the order in which the two issues are
    // found.
    std::map<std::string, ModIssue> by_message;
    for (const auto& issue : found) {
        EXPECT_EQ(issue.kind, "duplicate");
        by_message[issue.message] = issue;
    }
    ASSERT_TRUE(by_message.contains("sodium-name is installed 2 times (0.5.8, 0.6.0). Keep one."));
    EXPECT_EQ(by_message["sodium-name is installed 2 times (0.5.8, 0.6.0). Keep one."].files,
              std::vector<std::string>{"b.jar"});
    ASSERT_TRUE(by_message.contains("lithium-name is installed 3 times (1.0, 2.0, 3.0). Keep one."));
    // The message lists all versions in ascending order, but `files` leaves out the jar with the
    // highest one: d.jar has 3.0, so c.jar and e.jar are named.
    EXPECT_EQ(by_message["lithium-name is installed 3 times (1.0, 2.0, 3.0). Keep one."].files,
              (std::vector<std::string>{"c.jar", "e.jar"}));
}

TEST_F(ModConflicts, OnlyEnabledJarsOfOthersAndWithMetadataTakePart) {
    // The one jar that counts. Most of the others claim the same id, so taking one of them in
    // would report a duplicate.
    jar("a.jar", mod("dup", "1"));
    for (const char* file : {"corvanel-client-1.0.jar", "corvanel-bench.jar", "x.jar.disabled", "X.JAR"})
        jar(file, mod("dup", "2"));
    jar("nojson.jar", "");
    write_zip(mods / "empty.jar", {{"other.txt", "x"}});
    jar("badjson.jar", R"({"id":"dup",)");
    // An id that is a number makes the metadata unusable, though the JSON itself is valid.
    jar("numeric.jar", R"({"id":5,"version":"1"})");
    // A zip bomb's worth of metadata is not read at all.
    jar("huge.jar", mod("dup", "3", R"(,"description":")" + std::string(2 << 20, 'a') + "\""));
    write_text(mods / "plain.jar", "not a zip");
    // A folder may have a jar's name and must be passed over without an error.
    fs::create_directories(mods / "folder.jar");
    EXPECT_EQ(issues(), std::vector<ModIssue>{});
}

TEST_F(ModConflicts, AnEntryFailingItsChecksumGivesNoMetadata) {
    jar("a.jar", mod("dup", "1"));
    write_mod_jar(mods / "b.jar", mod("dup", "2"), true);
    std::string bytes = read_text(mods / "b.jar");
    // With both quotes the search finds the id and not the name, which reads "dup-name". It needs
    // the metadata to lie uncompressed in the jar, and the assertion stops the test if it does
    // not.
    auto at = bytes.find("\"dup\"");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 1] = 'e';  // still valid JSON, a duplicate if it were read
    write_text(mods / "b.jar", bytes);
    EXPECT_EQ(issues(), std::vector<ModIssue>{});
}

TEST_F(ModConflicts, DependencyRules) {
    struct Case {
        std::string name;
        // File name and fabric.mod.json text. The text for bundle.jar is left empty because the
        // loop below builds that jar itself.
        std::vector<std::pair<std::string, std::string>> jars;
        std::uint32_t java;
        std::vector<ModIssue> expected;
    };
    const std::string nested_api = zip_bytes({{"fabric.mod.json", mod("fabric-api", "0.100")}});
    // Put inside bundle.jar, this places the mod "deep" two levels down: bundle.jar holds
    // deep-outer.jar, which holds deep.jar.
    const std::string deep = zip_bytes({{"fabric.mod.json", mod("outer", "1", R"(,"jars":[{"file":"deep.jar"}])")},
                                        {"deep.jar", zip_bytes({{"fabric.mod.json", mod("deep", "1")}})}});
    // Some results are easy to misread. An empty list of alternatives accepts no version, and
    // leaves a gap in the message: "needs other , and". In "breaks", lib 1.0 is outside <1.0 and
    // the game itself is not reported, so only fabric-api from the bundle is. A mod that provides
    // "minecraft" does not hide the real game version, so its own dependency on 1.21.1 still
    // holds.
    const Case cases[] = {
        {"fabric is fabric-api",
         {{"m.jar", mod("m", "1", R"(,"depends":{"fabric":"*"})")}, {"api.jar", mod("fabric-api", "0.100")}},
         21,
         {}},
        {"fabric missing",
         {{"m.jar", mod("m", "1", R"(,"depends":{"fabric":"*"})")}},
         21,
         {{"missing", "m-name needs fabric-api, which is not installed.", {"m.jar"}}}},
        {"minecraft",
         {{"m.jar", mod("m", "1", R"(,"depends":{"minecraft":["1.20.x","1.19"]})")}},
         21,
         {{"minecraft", "m-name is made for Minecraft 1.20.x or 1.19, and this instance is 1.21.1.", {"m.jar"}}}},
        {"java on fast java", {{"m.jar", mod("m", "1", R"(,"depends":{"java":">=21"})")}}, 25, {}},
        {"java too old",
         {{"m.jar", mod("m", "1", R"(,"depends":{"java":">=21"})")}},
         17,
         {{"missing", "m-name needs Java >=21, and this instance runs Java 17.", {"m.jar"}}}},
        {"a jar cannot replace the game",
         {{"m.jar", mod("m", "1", R"(,"provides":["minecraft"],"depends":{"minecraft":"1.21.1"})")}},
         21,
         {}},
        {"version mismatch, empty alternatives",
         {{"m.jar", mod("m", "1", R"(,"depends":{"lib":">=2.0","other":[]})")},
          {"lib.jar", mod("lib", "1.0")},
          {"other.jar", mod("other", "1")}},
         21,
         {{"missing", "m-name needs lib >=2.0, and 1.0 is installed.", {"m.jar"}},
          {"missing", "m-name needs other , and 1 is installed.", {"m.jar"}}}},
        {"nested one level counts, two do not",
         {{"m.jar", mod("m", "1", R"(,"depends":{"fabric-api":"*","deep":"*"})")}, {"bundle.jar", ""}},
         21,
         {{"missing", "m-name needs deep, which is not installed.", {"m.jar"}}}},
        {"breaks",
         {{"m.jar", mod("m", "1", R"(,"breaks":{"minecraft":"*","fabric-api":"*","lib":"<1.0"})")},
          {"lib.jar", mod("lib", "1.0")},
          {"bundle.jar", ""}},
         21,
         {{"breaks", "m-name does not work with fabric-api.", {"m.jar"}}}},
        {"renderer pairs",
         {{"s.jar", mod("sodium", "1")}, {"i.jar", mod("iris", "1")}, {"o.jar", mod("optifabric", "1")}},
         21,
         {{"breaks", "OptiFine and Sodium both replace the renderer: turn one of them off.", {"o.jar", "s.jar"}},
          {"breaks", "OptiFine and Iris both replace the renderer: turn one of them off.", {"o.jar", "i.jar"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the folder is reset, not the cache. m.jar returns with other contents under the
        // same path, so the cases also rely on the cache noticing a rewritten file.
        fs::remove_all(mods);
        for (const auto& [file, json] : c.jars) {
            if (file == "bundle.jar") {
                // The last three items of the list point to an absent file, lack a "file" key or
                // are not objects. They are skipped without losing the two valid ones before them.
                write_zip(mods / file, {{"fabric.mod.json", mod("bundle", "1",
                                                                R"(,"jars":[{"file":"META-INF/jars/api.jar"},)"
                                                                R"({"file":"META-INF/jars/deep-outer.jar"},)"
                                                                R"({"file":"missing.jar"},{"nofile":1},5])")},
                                        {"META-INF/jars/api.jar", nested_api, true},
                                        {"META-INF/jars/deep-outer.jar", deep}});
            } else {
                jar(file, json);
            }
        }
        // Vectors compare in order, so the order of the issues, and of the files within each, is
        // part of the expectation.
        EXPECT_EQ(issues(c.java), c.expected);
    }
}

TEST_F(ModConflicts, AWarmCheckOpensNoJarUntilOneChanges) {
    jar("a.jar", mod("a", "1"));
    jar("b.jar", mod("b", "1"));
    jar("broken.jar", "{");
    issues();
    EXPECT_EQ(cache.jars_opened(), 3u);
    issues();
    // Still three: the jar with broken metadata is remembered as well, and not opened again at
    // each check.
    EXPECT_EQ(cache.jars_opened(), 3u);

    // Only the nanoseconds of the time change.
    struct stat info {};
    ASSERT_EQ(::stat((mods / "a.jar").c_str(), &info), 0);
    timespec times[2] = {info.st_atim, info.st_mtim};
    // utimensat takes nanoseconds only below one billion, so 999,999,999 wraps to 0. The seconds
    // stay the same, so a cache comparing whole seconds would miss the change.
    times[1].tv_nsec = (times[1].tv_nsec + 1) % 1'000'000'000;
    ASSERT_EQ(::utimensat(AT_FDCWD, (mods / "a.jar").c_str(), times, 0), 0);
    issues();
    // One more than before: a.jar is read again, and the two unchanged jars are not.
    EXPECT_EQ(cache.jars_opened(), 4u);
}

TEST_F(ModConflicts, ChecksOnManyThreadsAgree) {
    // Twenty jars share ten ids, for example m3 at 1.3 and 1.13, which gives ten duplicate issues.
    for (int i = 0; i < 20; ++i)
        jar("m" + std::to_string(i) + ".jar", mod("m" + std::to_string(i % 10), "1." + std::to_string(i)));
    auto expected = issues();
    ASSERT_EQ(expected.size(), 10u);
    // Starts empty, unlike `cache`, which issues() has just filled, so the threads fill it while
    // others read from it.
    JarMetaCache shared;
    // Sized before the threads start: each writes just its own slot, so no lock is needed and the
    // vector never reallocates under them.
    std::vector<std::vector<ModIssue>> results(8);
    std::vector<std::thread> threads;
    // `t` is captured by value because the loop goes on changing it. The rest is captured by
    // reference and outlives the threads, which are joined below.
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] { results[t] = find_mod_conflicts(dir, "1.21.1", "0.16.9", 21, shared); });
    for (auto& thread : threads) thread.join();
    for (auto& result : results) {
        // Issues come in no fixed order, so both sides are sorted. Each message names a different
        // mod, so there are no ties.
        std::sort(result.begin(), result.end(),
                  [](const ModIssue& a, const ModIssue& b) { return a.message < b.message; });
        auto sorted = expected;
        std::sort(sorted.begin(), sorted.end(),
                  [](const ModIssue& a, const ModIssue& b) { return a.message < b.message; });
        EXPECT_EQ(result, sorted);
    }
}

// Fabric Loader tests a mod against the game's version in its own naming
// (1.19.4-rc1 is 1.19.4-rc.1) and orders pre-releases piece by piece.
TEST_F(ModConflicts, TheGameVersionIsReadAsFabricReadsIt) {
    // The game reads as 1.19.4-rc.1. That is below rc.2, so a.jar is refused. The bare dash in
    // b.jar is an empty pre-release, which sorts before rc.1, so it is accepted, as is the range
    // in c.jar. For d.jar the game is below 1.20 and is not the finished 1.19.4, so both
    // alternatives fail.
    jar("a.jar", mod("a", "1", R"(,"depends":{"minecraft":"~1.19.4-rc.2"})"));
    jar("b.jar", mod("b", "1", R"(,"depends":{"minecraft":"~1.19.4-"})"));
    jar("c.jar", mod("c", "1", R"(,"depends":{"minecraft":">=1.19.4-rc.1 <1.20"})"));
    jar("d.jar", mod("d", "1", R"(,"depends":{"minecraft":["^1.20","1.19.4"]})"));
    auto found = find_mod_conflicts(dir, "1.19.4-rc1", "0.16.9", 21, cache);
    std::vector<std::string> messages;
    for (const auto& issue : found) messages.push_back(issue.message);
    std::sort(messages.begin(), messages.end());  // the folder's own order
    // The messages show the game version as it was passed in, rc1, and not the rc.1 form used for
    // comparing.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "a-name is made for Minecraft ~1.19.4-rc.2, and this instance is 1.19.4-rc1.",
                            "d-name is made for Minecraft ^1.20 or 1.19.4, and this instance is 1.19.4-rc1.",
                        }));
}

TEST_F(ModConflicts, CheckModsTakesTheInstancesVersionsAndJava) {
    // Nothing has created the instance folder yet, so reading its corvanel.json is what fails.
    auto missing = check_mods(dir, cache);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "no corvanel.json in " + dir.string() + ": No such file or directory");

    fs::create_directories(dir);
    InstanceMeta meta;
    meta.id = "inst", meta.name = "I", meta.minecraft = "1.21.4", meta.fabric_loader = "0.16.9", meta.preset = "blank";
    ASSERT_TRUE(save_instance_meta(dir, meta));
    auto none = check_mods(dir, cache);
    ASSERT_TRUE(none);
    // An instance without mods gives an empty list, not an error.
    EXPECT_TRUE(none->empty());

    // The Minecraft range matches the saved version, so the Java requirement is the only thing
    // left to report.
    jar("m.jar", mod("m", "1", R"(,"depends":{"java":">=22","minecraft":"1.21.4"})"));
    EXPECT_EQ(instance_java_major(dir, false), 21u);
    auto old_java = check_mods(dir, cache);
    ASSERT_EQ(old_java->size(), 1u);
    EXPECT_EQ(old_java->at(0).message, "m-name needs Java >=22, and this instance runs Java 21.");
    // The jar stays as it is. Saving this flag alone moves the instance to a Java that satisfies
    // >=22, and the issue goes away, so check_mods must read the saved settings anew on each call.
    meta.fast_java = true;
    ASSERT_TRUE(save_instance_meta(dir, meta));
    EXPECT_TRUE(check_mods(dir, cache)->empty());
}

}  // namespace
}  // namespace corvanel
