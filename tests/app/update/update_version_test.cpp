/*
 * Checks how version texts are parsed, ordered and told apart. Valid texts go through one parsing
 * helper and on to the comparison functions, while malformed ones go straight to the parser.
 * Ordering ignores build metadata, but telling two releases apart does not.
 */
#include "app/update/version.hpp"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

SemVer v(std::string_view text) {
    auto parsed = parse_semver(text);
    EXPECT_TRUE(parsed) << text;
    // A failed parse is already recorded as a test failure, so the default version only lets the
    // test run on.
    return parsed.value_or(SemVer{});
}

TEST(SemVer, ParsesOnlyStrictVersions) {
    auto full = v("1.2.3-beta.11.x-y+build.007");
    EXPECT_EQ(full.major, 1u);
    EXPECT_EQ(full.minor, 2u);
    EXPECT_EQ(full.patch, 3u);
    EXPECT_EQ(full.pre_release, (std::vector<std::string>{"beta", "11", "x-y"}));
    EXPECT_EQ(full.build, (std::vector<std::string>{"build", "007"}));
    for (std::string bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1.2.3-a..b",
                            "1.2.3 ", "1.2.x", "1.2.3-é", "99999999999999999999.0.0"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse_semver(bad));
    }
}

TEST(SemVer, PrecedenceFollowsTheStandardChain) {
    // Each is lower than the next.
    std::vector<std::string> chain = {
        "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
        "1.0.0",       "1.0.5",         "1.0.10",           "1.2.0",      "2.0.0"};
    // Neighbours are compared in both directions; beta.2 before beta.11 and 1.0.5 before 1.0.10
    // show that numbers are not ordered as text.
    for (std::size_t i = 0; i + 1 < chain.size(); ++i) {
        SCOPED_TRACE(chain[i] + " < " + chain[i + 1]);
        EXPECT_TRUE(is_newer_version(v(chain[i]), v(chain[i + 1])));
        EXPECT_FALSE(is_newer_version(v(chain[i + 1]), v(chain[i])));
    }
    EXPECT_EQ(compare_semver(v("1.0.0+a"), v("1.0.0+b")), std::strong_ordering::equal);
}

TEST(SemVer, AChosenReleaseCountsWhenAnyPartDiffers) {
    auto current = v("1.0.5");
    EXPECT_FALSE(is_other_version(current, v("1.0.5")));
    // A different build part makes a release other, but not newer.
    EXPECT_FALSE(is_newer_version(current, v("1.0.5+other")));
    for (std::string other : {"1.0.4", "1.0.6", "0.9.0", "1.0.5-rc.1", "1.0.5+other"}) {
        SCOPED_TRACE(other);
        EXPECT_TRUE(is_other_version(current, v(other)));
    }
}

}  // namespace
}  // namespace corvanel
