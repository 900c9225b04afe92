/*
 * Checks how client jars in a folder are recognised by file name, which jar is picked for a game
 * version, and which versions are offered as a result.
 */
#include "core/client/builds.hpp"

#include <gtest/gtest.h>

#include "core/client/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

TEST(ClientBuilds, ScanPickAndVersionTable) {
    TempDir dir;
    for (std::string line : {"1.21.1", "1.21.10", "1.21.3", "1.21.8", "26.1.2"})
        write_text(dir / ("corvanel-client-" + line + ".jar"), "placeholder");
    // None of these three is a build: names are case-sensitive, and the last has no version.
    write_text(dir / "Corvanel-client-1.21.4.jar", "");
    write_text(dir / "corvanel-client-1.21.5.JAR", "");
    write_text(dir / "corvanel-client.jar", "");
    auto builds = scan_client_builds(dir.path());
    ASSERT_EQ(builds.size(), 5u);
    // Builds are ordered as text, which puts 1.21.10 before 1.21.3.
    EXPECT_EQ(builds[1].first, "1.21.10");
    EXPECT_EQ(client_build_for(builds, "1.21"), dir / "corvanel-client-1.21.1.jar");
    EXPECT_EQ(client_build_for(builds, "1.21.7"), dir / "corvanel-client-1.21.8.jar");
    // A higher build is not enough: 1.21.7 gets the 1.21.8 jar, but 1.21.4 gets none.
    EXPECT_FALSE(client_build_for(builds, "1.21.4"));
    // The five scanned versions come first, then the seven others those jars also serve.
    EXPECT_EQ(client_versions(builds),
              (std::vector<std::string>{"1.21.1", "1.21.10", "1.21.3", "1.21.8", "26.1.2", "1.21", "1.21.2", "1.21.6",
                                        "1.21.7", "1.21.9", "26.1", "26.1.1"}));
    EXPECT_TRUE(scan_client_builds(dir / "missing").empty());
    for (std::string name : {"corvanel-client-1.21.1.jar", "corvanel-client-x.jar.disabled", "corvanel-bench.jar",
                             "corvanel-bench.jar.disabled"})
        EXPECT_TRUE(is_client_file(name)) << name;
    // "corvanel-bench" must be the whole stem, not just a prefix.
    for (std::string name : {"corvanel-benchmark.jar", "Corvanel-client-1.jar", "sodium.jar"})
        EXPECT_FALSE(is_client_file(name)) << name;
}

}  // namespace
}  // namespace corvanel
