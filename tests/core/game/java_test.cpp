/*
 * Checks how Java homes are recognised on disk, described by path and version, and listed or
 * looked up by major below a data folder's runtimes folder. The homes are built from tiny
 * placeholder files, since these checks depend on which files exist and on the text of the release
 * file; no Java is started. The tests build on one another's rules: an intact home is what the
 * folder search accepts, and the listing and the lookup by major then report such homes with the
 * version from their release file.
 */
#include "core/game/java.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

// A Java home with the given files (relative to it), each holding "x".
void make_home(const fs::path& home, std::initializer_list<const char*> files) {
    for (const char* file : files) write_text(home / file, "x");
}

// Writes the smallest set of files that counts as intact. An empty release text leaves the release
// file out altogether, which makes the version "unknown".
void make_runtime(const fs::path& home, const std::string& release) {
    make_home(home, {"bin/java", "lib/jvm.cfg", "lib/modules"});
    if (!release.empty()) write_text(home / "release", release);
}

// One file of each kind is enough: bin/java, a jvm.cfg directly in lib or in its amd64 or i386
// folder, and either lib/modules or lib/rt.jar.
TEST(JavaHome, IntactNeedsAConfigurationTheProgramAndAClassLibrary) {
    TempDir dir;
    struct Case {
        std::string what;
        std::vector<const char*> files;
        bool intact;
    };
    const Case cases[] = {
        {"modular runtime", {"bin/java", "lib/jvm.cfg", "lib/modules"}, true},
        {"old runtime", {"bin/java", "lib/jvm.cfg", "lib/rt.jar"}, true},
        {"amd64 configuration only", {"bin/java", "lib/amd64/jvm.cfg", "lib/modules"}, true},
        {"i386 configuration", {"bin/java", "lib/i386/jvm.cfg", "lib/modules"}, true},
        {"no class library", {"bin/java", "lib/jvm.cfg"}, false},
        {"no configuration", {"bin/java", "lib/modules"}, false},
        {"no program", {"lib/jvm.cfg", "lib/modules"}, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case keeps files of an earlier one from completing a home that
        // should be broken.
        fs::path home = dir / std::to_string(n++);
        for (const char* file : c.files) write_text(home / file, "x");
        EXPECT_EQ(java_home_intact(home / "bin" / "java"), c.intact);
    }
    // A folder where a file should be does not count.
    fs::path folder_modules = dir / "folder";
    // make_home is used here because make_runtime would create lib/modules as a file, and the
    // folder of that name could then not be made.
    make_home(folder_modules, {"bin/java", "lib/jvm.cfg"});
    fs::create_directories(folder_modules / "lib" / "modules");
    EXPECT_FALSE(java_home_intact(folder_modules / "bin" / "java"));

    // The home is worked out from the path text alone, two levels above the program; "x" does not
    // exist on disk.
    EXPECT_EQ(java_home_of("x/bin/java"), fs::path("x"));
    EXPECT_EQ(java_home_of("/bin/java"), fs::path("/"));
    // None of these yields a home. For "bin/java" it would be an empty path, which counts as none,
    // and without a home the intact check is false.
    for (const char* none : {"java", "/java", "bin/java"}) {
        SCOPED_TRACE(none);
        EXPECT_FALSE(java_home_of(none));
        EXPECT_FALSE(java_home_intact(none));
    }
}

// The search accepts a home in the folder itself, in Contents/Home, or in a direct subfolder, and
// returns the path of its program. "deep" holds its home two levels down and is not found; a
// missing folder gives no result and not an error.
TEST(JavaHome, FoundInTheFolderOrOneLevelDown) {
    TempDir dir;
    make_runtime(dir / "top", "");
    make_runtime(dir / "mac" / "Contents" / "Home", "");
    make_runtime(dir / "nested" / "jdk-21.0.5+11-jre", "");
    make_runtime(dir / "deep" / "a" / "b", "");
    write_text(dir / "files" / "readme", "x");

    EXPECT_EQ(find_java_in(dir / "top"), dir / "top" / "bin" / "java");
    EXPECT_EQ(find_java_in(dir / "mac"), dir / "mac" / "Contents" / "Home" / "bin" / "java");
    EXPECT_EQ(find_java_in(dir / "nested"), dir / "nested" / "jdk-21.0.5+11-jre" / "bin" / "java");
    EXPECT_FALSE(find_java_in(dir / "deep"));
    EXPECT_FALSE(find_java_in(dir / "files"));
    EXPECT_FALSE(find_java_in(dir / "missing"));
}

TEST(DescribeJava, VersionFromTheReleaseFileAndALexicalAbsolutePath) {
    struct Case {
        std::string release;
        std::string version;
    };
    // The key must start the line in exact case, and the first match wins: the second case gives
    // 1.8.0_392 although a later line says 9, with the carriage return dropped. All quotes around
    // the value are stripped, however many there are. A key with no value gives an empty version,
    // whereas a missing key gives "unknown".
    const Case cases[] = {
        {"JAVA_VERSION=\"21.0.5\"\n", "21.0.5"},
        {"IMPLEMENTOR=x\r\nJAVA_VERSION=\"1.8.0_392\"\r\nJAVA_VERSION=\"9\"\n", "1.8.0_392"},
        {"JAVA_VERSION=\n", ""},
        {"JAVA_VERSION=\"\"\"17\"\"", "17"},
        {" JAVA_VERSION=\"21\"\njava_version=\"21\"\n", "unknown"},
        {"", "unknown"},
        {"JAVA_VERSION=\"21\xFF\"", "unknown"},  // not UTF-8: read as empty
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release);
        // Starts each case from an empty home, so that its own release text is the one being read.
        fs::remove_all(dir / "home");
        make_runtime(dir / "home", "");
        write_text(dir / "home" / "release", c.release);
        auto info = describe_java(dir / "home" / "bin" / "java");
        ASSERT_TRUE(info) << info.error().text();
        EXPECT_EQ(info->version, c.version);
    }

    // Describing needs a path of the right shape but no files: nothing exists here, and the result
    // is still a success with an unknown version.
    auto missing_release = describe_java(dir / "nowhere" / "bin" / "java");
    ASSERT_TRUE(missing_release);
    EXPECT_EQ(missing_release->version, "unknown");
    EXPECT_EQ(describe_java("bin/java").error().text(), "java.exe must be inside <home>/bin");

    // Relative paths get the current folder in front; links and ".." stay.
    write_text(dir / "home" / "release", "JAVA_VERSION=\"21\"");
    // The version is read through the link while the path keeps the link's name. The "." goes, as
    // it changes nothing, but ".." stays, because after a link it may lead to a different folder
    // than the text suggests.
    fs::create_directory_symlink(dir / "home", dir / "link");
    auto through_link = describe_java(dir / "link" / "." / "bin" / "java");
    ASSERT_TRUE(through_link);
    EXPECT_EQ(through_link->path, dir / "link" / "bin" / "java");
    EXPECT_EQ(through_link->version, "21");
    auto relative = describe_java("some/../x/bin/java");
    ASSERT_TRUE(relative);
    EXPECT_EQ(relative->path, fs::current_path() / "some" / ".." / "x" / "bin" / "java");
}

// Versions are compared as text, not as numbers. "unknown" comes first because letters sort above
// digits, and 21.0.5 stands before 21.0.10 because "5" is greater than "1" at the first
// difference.
TEST(JavaRuntimes, ListedByVersionTextDescending) {
    TempDir data;
    fs::path runtimes = data / "runtimes";
    // Before any install the runtimes folder does not exist; both calls treat that as having no
    // runtimes.
    EXPECT_TRUE(list_java_runtimes(data.path()).empty());
    EXPECT_FALSE(find_runtime_for_major(data.path(), 21));

    make_runtime(runtimes / "a17", "JAVA_VERSION=\"17.0.13\"");
    make_runtime(runtimes / "b21" / "jdk-21.0.10", "JAVA_VERSION=\"21.0.10\"");
    make_runtime(runtimes / "c21", "JAVA_VERSION=\"21.0.5\"");
    make_runtime(runtimes / "d25", "JAVA_VERSION=\"25\"");
    make_runtime(runtimes / "e", "");
    make_runtime(runtimes / "f17", "JAVA_VERSION=\"17.0.13\"");
    // Has no class library, so it is left out of the expected list.
    make_home(runtimes / "broken", {"bin/java", "lib/jvm.cfg"});
    // The ".partial" ending does not keep a folder off the list: its 1.8.0_392 is the last entry
    // expected below.
    make_runtime(runtimes / "jdk.partial" / "jdk-8", "JAVA_VERSION=\"1.8.0_392\"");

    auto listed = list_java_runtimes(data.path());
    std::vector<std::string> versions;
    for (const auto& info : listed) versions.push_back(info.version);
    EXPECT_EQ(versions,
              (std::vector<std::string>{"unknown", "25", "21.0.5", "21.0.10", "17.0.13", "17.0.13", "1.8.0_392"}));
    // Equal versions keep the listing's order.
    std::vector<fs::path> listing_order;
    // The order of a directory iterator is unspecified, so the test reads it from the same folder
    // instead of assuming that a17 comes before f17.
    for (const auto& entry : fs::directory_iterator(runtimes)) {
        auto name = entry.path().filename();
        if (name == "a17" || name == "f17") listing_order.push_back(entry.path() / "bin" / "java");
    }
    // Indexes 4 and 5 are the two 17.0.13 entries in the sorted list.
    EXPECT_EQ((std::vector<fs::path>{listed[4].path, listed[5].path}), listing_order);

    // An unknown version has no major. Index 3 is 21.0.10, giving 21, and index 6 is 1.8.0_392,
    // where the old "1." prefix makes the second number the major, giving 8.
    auto entry = java_runtime_entry(listed[0]);
    EXPECT_FALSE(entry.major);
    EXPECT_EQ(java_runtime_entry(listed[3]).major, 21u);
    EXPECT_EQ(java_runtime_entry(listed[6]).major, 8u);
    // The text is compared exactly, so the order of the fields counts: version, major, path. The
    // "+11" does not disturb the major.
    EXPECT_EQ(*write_json_compact(java_runtime_entry(JavaInfo{"/r/bin/java", "21.0.5+11"})),
              R"({"version":"21.0.5+11","major":21,"path":"/r/bin/java"})");
}

TEST(JavaRuntimes, FoundForAMajorByFolderName) {
    TempDir data;
    fs::path runtimes = data / "runtimes";
    // An intact runtime whose release file says 21 is still not found for 21, because the folder
    // name ends right after the major. The name has to go on with a separator, such as the "." or
    // "+" in the folders that are found below.
    make_runtime(runtimes / "temurin-jdk-21", "JAVA_VERSION=\"21\"");
    // Guards against a plain prefix match, where 21 would also accept 210.
    make_runtime(runtimes / "temurin-jdk-210.1", "JAVA_VERSION=\"210.1\"");
    make_runtime(runtimes / "temurin-jdk-25+36" / "jdk-25+36-jre", "JAVA_VERSION=\"25\"");
    // The name fits major 17, but the home is incomplete, so it is not returned.
    make_home(runtimes / "temurin-jdk-17.0.1", {"bin/java"});
    EXPECT_FALSE(find_runtime_for_major(data.path(), 21));
    EXPECT_FALSE(find_runtime_for_major(data.path(), 17));
    auto found25 = find_runtime_for_major(data.path(), 25);
    ASSERT_TRUE(found25);
    EXPECT_EQ(found25->version, "25");
    EXPECT_EQ(found25->path, runtimes / "temurin-jdk-25+36" / "jdk-25+36-jre" / "bin" / "java");

    make_runtime(runtimes / "temurin-jdk-21.0.5+11", "JAVA_VERSION=\"21.0.5\"");
    auto found21 = find_runtime_for_major(data.path(), 21);
    ASSERT_TRUE(found21);
    // The version tells which folder was chosen: the older temurin-jdk-21 is still there and would
    // have given "21".
    EXPECT_EQ(found21->version, "21.0.5");
}

}  // namespace
}  // namespace corvanel
