/*
 * Checks how the storage cleaner decides which shared game files, Java runtimes and old logs may
 * go, and that deleting follows that decision. The tests build a data folder from shared_files(),
 * which lays down used and unused files, and install(), which records what an instance needs;
 * shared files that no record claims are offered. One instance that is not installed withholds the
 * shared groups, so a doubtful case keeps them whole. Nothing behind a link is offered. Time is
 * passed in, which makes the 30-day limit exact.
 */
#include "core/files/cleaner.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "core/instances/spec.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

constexpr std::uint64_t now = 2000000000000;  // the injected clock
// The same instant as now, but in seconds for utimensat, while now is in milliseconds.
constexpr time_t now_s = 2000000000;
constexpr time_t day = 86400;

void set_mtime(const fs::path& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Keeps d one level inside the temporary directory, so a test can put folders next to it that are
// outside the data folder.
class Cleaner : public ::testing::Test {
protected:
    void SetUp() override { d = data.path() / "data"; }

    // An instance installed with `shared` (written through `as`, the data
    // folder as the installer spelled it).
    fs::path install(const std::string& id, bool fast_java = false, std::optional<fs::path> as = std::nullopt) {
        // Only the paths in the record take the other spelling; the instance itself is still saved
        // under d.
        fs::path root = as.value_or(d);
        fs::path dir = d / "instances" / id;
        fs::create_directories(dir);
        InstanceMeta meta = testing::sample_meta(id);
        meta.minecraft = "1.21.1";
        meta.fast_java = fast_java;
        EXPECT_TRUE(save_instance_meta(dir, meta));
        InstanceSpec spec;
        spec.minecraft = "1.21.1";
        spec.java = root / "runtimes" / "java-21" / "bin" / "java";
        spec.classpath = {root / "libraries" / "used.jar"};
        spec.game_jar = root / "versions" / "1.21.1" / "1.21.1.jar";
        spec.asset_index = "17";
        spec.index = {IndexedFile{root / "assets" / "objects" / "aa" / "used", 1, 0, std::nullopt}};
        EXPECT_TRUE(save_instance_spec(dir, spec));
        return dir;
    }

    void shared_files() {
        // Every file holds four bytes, so a freed byte count is four times the number of files
        // deleted.
        for (auto rel : {"versions/1.21.1/1.21.1.jar", "versions/1.20/1.20.jar", "versions/1.20/1.20.json",
                         "versions/fabric-loader-0.16.9-1.21.1/p.json", "libraries/used.jar", "libraries/a/old.jar",
                         "assets/objects/aa/used", "assets/objects/bb/old", "assets/indexes/17.json",
                         "assets/indexes/5.json", "runtimes/java-21/bin/java", "runtimes/java-17/bin/java",
                         "runtimes/jdk-25.0.1/bin/java", "runtimes/leftover.zip"})
            write_text(d / rel, "1234");
    }

    std::map<std::string, std::vector<std::string>> offered(const StoragePlan& plan) {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& group : plan.groups) {
            auto& list = out[group.id];
            // lexically_relative works on the text alone, so a file reached through a link would
            // show under the link's name.
            for (const auto& file : group.files) list.push_back(file.path.lexically_relative(d).string());
            std::sort(list.begin(), list.end());
        }
        return out;
    }

    TempDir data;
    fs::path d;
};

using Files = std::vector<std::string>;

TEST_F(Cleaner, OffersWhatNoInstalledInstanceUses) {
    shared_files();
    fs::path inst = install("a");
    write_text(inst / "logs" / "old.log", "old");
    write_text(inst / "logs" / "latest.log", "latest");
    write_text(inst / "logs" / "sub" / "deep.log.gz", "deep");
    write_text(inst / "logs" / "edge.log", "edge");
    write_text(inst / "logs" / "new.log", "new");
    write_text(inst / "crash-reports" / "crash.txt", "crash");
    // latest.log is made as old as the others, yet it is absent from the expected list: its age
    // alone does not get it offered.
    for (auto rel : {"logs/old.log", "logs/latest.log", "logs/sub/deep.log.gz", "crash-reports/crash.txt"})
        set_mtime(inst / rel, now_s - 31 * day);
    set_mtime(inst / "logs" / "edge.log", now_s - 30 * day);  // exactly at the cutoff
    set_mtime(inst / "logs" / "new.log", now_s - day);
    // Both links lead to folders that are offered themselves; each file must appear once, under
    // its real path, and not again below linked.
    fs::create_directory_symlink(data / "data" / "versions" / "1.20", d / "versions" / "linked");
    fs::create_directory_symlink(d / "runtimes" / "java-17", d / "runtimes" / "linked");

    auto plan = plan_storage_groups(d, now);
    EXPECT_FALSE(plan.note);
    auto files = offered(plan);
    EXPECT_EQ(files["versions"], (Files{"versions/1.20/1.20.jar", "versions/1.20/1.20.json"}));
    EXPECT_EQ(files["libraries"], (Files{"libraries/a/old.jar"}));
    EXPECT_EQ(files["assets"], (Files{"assets/indexes/5.json", "assets/objects/bb/old"}));
    EXPECT_EQ(files["java"],
              (Files{"runtimes/java-17/bin/java", "runtimes/jdk-25.0.1/bin/java", "runtimes/leftover.zip"}));
    EXPECT_EQ(files["logs"], (Files{"instances/a/crash-reports/crash.txt", "instances/a/logs/old.log",
                                    "instances/a/logs/sub/deep.log.gz"}));

    // One second past the limit, edge.log joins the other three, making 4; at exactly 30 days it
    // was still kept.
    set_mtime(inst / "logs" / "edge.log", now_s - 30 * day - 1);
    EXPECT_EQ(offered(plan_storage_groups(d, now))["logs"].size(), 4u);

    auto scan = scan_storage(d, now);
    auto json = to_json_value(scan)->dump();
    // Two unused 1.20 files of four bytes make the 8 bytes. Comparing the raw text also fixes the
    // order of the keys.
    EXPECT_TRUE(json.starts_with(R"({"groups":[{"id":"versions","label":"Old Minecraft versions",)"
                                 R"("detail":"Game files for versions no instance uses","bytes":8,"files":2},)"))
        << json;
    EXPECT_TRUE(json.ends_with(R"("note":null})")) << json;
    EXPECT_EQ(scan.groups[4].detail, "Older than 30 days");
    std::uint64_t groups_total = 0;
    for (const auto& g : scan.groups) groups_total += g.bytes;
    // The total takes in files that stay, such as used.jar, so it must exceed the sum of the
    // groups.
    EXPECT_GT(scan.total_bytes, groups_total);

    // Java 25 is kept while an instance asks for it.
    install("b", true);
    // The record of b names java-21 just like that of a, so only its fast_java flag can keep the
    // jdk-25 folder.
    EXPECT_EQ(offered(plan_storage_groups(d, now))["java"],
              (Files{"runtimes/java-17/bin/java", "runtimes/leftover.zip"}));
}

TEST_F(Cleaner, CleaningDeletesTheChosenGroupsAndEmptyFolders) {
    shared_files();
    install("a");
    fs::create_directories(d / "libraries" / "empty" / "deeper");
    // The repeated id is counted once and the unknown one is ignored.
    std::uint64_t freed = clean_storage(d, {"libraries", "java", "java", "nonsense"}, now);
    EXPECT_EQ(freed, 4u * 4u);  // old.jar, java-17, jdk-25, leftover.zip
    EXPECT_FALSE(fs::exists(d / "libraries" / "a"));
    EXPECT_FALSE(fs::exists(d / "libraries" / "empty"));
    EXPECT_FALSE(fs::exists(d / "runtimes" / "java-17"));
    EXPECT_TRUE(fs::exists(d / "libraries" / "used.jar"));
    EXPECT_TRUE(fs::exists(d / "runtimes" / "java-21" / "bin" / "java"));
    EXPECT_TRUE(fs::exists(d / "versions" / "1.20" / "1.20.jar"));
    EXPECT_EQ(clean_storage(d, {}, now), 0u);
    // Removing empty folders stops below the shared folders themselves, which must stay.
    for (auto shared : {"versions", "libraries", "assets", "runtimes"}) EXPECT_TRUE(fs::is_directory(d / shared));

    // A file gone between the plan and the delete is not counted; the rest still go.
    auto plan = plan_storage_groups(d, now);
    fs::remove(d / "versions" / "1.20" / "1.20.json");
    // The plan still lists both 1.20 files, but only the jar yields its four bytes; the folder,
    // now empty, goes as well.
    EXPECT_EQ(delete_planned_groups(d, plan, {"versions"}), 4u);
    EXPECT_FALSE(fs::exists(d / "versions" / "1.20"));
}

TEST_F(Cleaner, AnInstanceNotInstalledLeavesOnlyLogs) {
    shared_files();
    install("a");
    fs::create_directories(d / "instances" / "being-made");
    fs::create_directories(d / "instances" / "second");
    // Neither new folder holds a record, so nothing tells which shared files they will need; only
    // the logs group is left.
    auto plan = plan_storage_groups(d, now);
    ASSERT_EQ(plan.groups.size(), 1u);
    EXPECT_EQ(plan.groups[0].id, "logs");
    ASSERT_TRUE(plan.note);
    // Directory order is not fixed, so either folder may be the one named.
    EXPECT_TRUE(*plan.note == "being-made is not installed yet, so shared game files were not checked." ||
                *plan.note == "second is not installed yet, so shared game files were not checked.");
    EXPECT_EQ(clean_storage(d, {"versions", "libraries", "assets", "java"}, now), 0u);
    EXPECT_TRUE(fs::exists(d / "versions" / "1.20" / "1.20.jar"));
}

TEST_F(Cleaner, AKilledImportsFolderIsNoInstanceButARunningOneIs) {
    shared_files();
    install("a");
    // The mark's name ends in a process id. As no process has this one, the import cannot still be
    // running, and the folder does not hold up the scan.
    const std::string gone = testing::pid_of_no_process();
    write_text(d / "instances" / "killed" / (".importing." + gone), "");
    write_text(d / "instances" / "killed" / "options.txt", "fov:0.5");
    auto plan = plan_storage_groups(d, now);
    EXPECT_EQ(plan.note, std::nullopt);
    EXPECT_EQ(offered(plan)["libraries"], (Files{"libraries/a/old.jar"}));

    fs::create_directories(d / "instances" / "running");
    ASSERT_TRUE(mark_import_started(d / "instances" / "running"));
    // An import that counts as still running blocks the shared scan, unlike the killed one above.
    EXPECT_EQ(plan_storage_groups(d, now).note, "running is not installed yet, so shared game files were not checked.");
    ASSERT_TRUE(mark_import_finished(d / "instances" / "running"));
    EXPECT_EQ(import_mark(d / "instances" / "running"), ImportMark::none);
}

TEST_F(Cleaner, ARecordWrittenUnderAnotherSpellingProtectsByStoppingTheScan) {
    shared_files();
    // As text, other/.. names the same data folder, but the recorded paths do not match those
    // under d. Going on would make used.jar look unused; instead the instance counts as not
    // installed and cleaning libraries frees nothing.
    install("a", false, data.path() / "other" / ".." / "data");
    auto plan = plan_storage_groups(d, now);
    EXPECT_EQ(plan.note, "a is not installed yet, so shared game files were not checked.");
    EXPECT_EQ(clean_storage(d, {"libraries"}, now), 0u);
    EXPECT_TRUE(fs::exists(d / "libraries" / "used.jar"));
}

TEST_F(Cleaner, NothingOutsideTheDataFolderIsWalkedOrDeleted) {
    shared_files();
    fs::path inst = install("a");
    fs::path outside = data.path() / "outside";
    write_text(outside / "logs" / "ancient.log", "x");
    set_mtime(outside / "logs" / "ancient.log", now_s - 100 * day);
    write_text(outside / "libs" / "lib.jar", "x");
    fs::create_directory_symlink(outside / "logs", inst / "logs");
    // The real folder has to go first, as a link cannot be created over an existing one.
    fs::remove_all(d / "libraries");
    fs::create_directory_symlink(outside / "libs", d / "libraries");

    auto files = offered(plan_storage_groups(d, now));
    // Indexing the map with a missing id gives an empty list, so this holds whether the group is
    // empty or left out.
    EXPECT_TRUE(files["logs"].empty());
    EXPECT_TRUE(files["libraries"].empty());
    clean_storage(d, {"logs", "libraries"}, now);
    EXPECT_TRUE(fs::exists(outside / "logs" / "ancient.log"));
    EXPECT_TRUE(fs::exists(outside / "libs" / "lib.jar"));
    EXPECT_EQ(slash_path("a\\b"), "a/b");
}

TEST_F(Cleaner, WhatLiesBehindALinkIsNeitherOfferedNorDeleted) {
    shared_files();
    install("a");
    fs::path outside = data.path() / "outside";
    // An installed instance kept elsewhere, and the assets moved there too.
    fs::path elsewhere = outside / "far";
    fs::create_directories(outside);
    // install() builds the instance in place; it is then moved out and linked back, so its record
    // is complete and only its location differs.
    fs::rename(install("far"), elsewhere);
    fs::create_directory_symlink(elsewhere, d / "instances" / "far");
    write_text(elsewhere / "logs" / "ancient.log", "x");
    set_mtime(elsewhere / "logs" / "ancient.log", now_s - 100 * day);
    fs::rename(d / "assets", outside / "assets");
    fs::create_directory_symlink(outside / "assets", d / "assets");

    auto plan = plan_storage_groups(d, now);
    EXPECT_FALSE(plan.note);
    auto files = offered(plan);
    EXPECT_TRUE(files["logs"].empty());
    EXPECT_TRUE(files["assets"].empty());
    EXPECT_EQ(files["libraries"], (Files{"libraries/a/old.jar"}));
    // Only old.jar is freed; the ancient log and the unused bb/old would raise the sum if links
    // were followed.
    EXPECT_EQ(clean_storage(d, {"logs", "assets", "libraries"}, now), 4u);
    EXPECT_TRUE(fs::exists(elsewhere / "logs" / "ancient.log"));
    EXPECT_TRUE(fs::exists(outside / "assets" / "objects" / "bb" / "old"));
}

}  // namespace
}  // namespace corvanel
