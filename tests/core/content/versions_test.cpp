#include "core/content/versions.hpp"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

TEST(ModVersions, CompareByNumbersThenPreRelease) {
    struct Case {
        std::string a, b;
        int order;
    };
    const Case cases[] = {
        {"1.10", "1.9", 1},
        {"1.0.0-beta", "1.0.0", -1},
        {"2", "2.0.0", 0},
        {"1.a", "1.0", 0},
        {"1.2+5", "1.2", 0},
        {"1.0.0-alpha", "1.0.0-beta", 0},
        {"1..2", "1.0.2", 0},
        {"", "0", 0},
        {"99999999999999999999", "0", 0},  // past 64 bits counts 0
        {" 3 .1", "3.1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.a + " vs " + c.b);
        EXPECT_EQ(compare_versions(c.a, c.b), c.order);
        EXPECT_EQ(compare_versions(c.b, c.a), -c.order);
    }
}

TEST(ModVersions, PredicatesAcceptWhatTheirFormSays) {
    struct Case {
        std::string installed;
        std::vector<std::string> alternatives;
        bool matches;
    };
    const Case cases[] = {
        {"1.2", {"^1.2"}, true},
        {"1.9.3", {"^1.2"}, true},
        {"1.1", {"^1.2"}, false},
        {"2.0", {"^1.2"}, false},
        {"1.2.7", {"~1.2"}, true},
        {"1.3", {"~1.2"}, false},
        {"1.5", {"~1"}, false},
        {"1.0.3", {"~1"}, true},
        {"1.5", {">=1.0 <2.0"}, true},
        {"2.0", {">=1.0 <2.0"}, false},
        {"1.5", {">=2.0", "1.5"}, true},
        {"1.0", {">= 1.0"}, false},  // ">=" without a version: the loader refuses the mod
        {"1.1", {">= 1.0"}, false},
        {"1.5", {"<=1.5"}, true},
        {"1.5.1", {"<=1.5"}, false},
        {"1.20.4", {"=1.20.x"}, true},
        {"1.20", {"1.20.x"}, true},
        {"1.20.4-rc.1", {"1.20.x"}, true},
        {"1.21.1", {"1.20.x"}, false},
        {"1.020.4", {"1.20.x"}, true},  // components are numbers
        {"1.9", {"1.x"}, true},
        {"1.20.0", {">=1.20.x"}, false},  // a wildcard needs the equality operator
        {"1.19", {">=1.20.x"}, false},
        {"1.5", {">=1.0\u00A0<2.0"}, false},  // only a space separates terms
        {"2.5", {">=1.0\u00A0<2.0"}, false},
        {"9", {""}, true},
        {"9", {" \t"}, true},
        {"9", {}, false},
        {"0", {"="}, false},
        {"1", {"="}, false},
        {"0-pre", {"<"}, false},
        {"0", {"<"}, false},
        {"7.1", {"x"}, false},  // "x" alone is a plain text version
        {"anything", {"*"}, true},
        {"1.0", {"1.0.0"}, true},
    };
    for (const auto& c : cases) {
        std::string shown = c.installed + " against";
        for (const auto& a : c.alternatives) shown += " [" + a + "]";
        SCOPED_TRACE(shown);
        EXPECT_EQ(version_predicate_matches(c.installed, c.alternatives), c.matches);
    }
}

// "~" and "^" order pre-releases as Fabric Loader does, so a mod that wants a
// later release candidate or a later beta than the one installed fails.
TEST(ModVersions, TildeAndCaretOrderPreReleases) {
    struct Case {
        std::string installed, token;
        bool matches;
    };
    const Case cases[] = {
        {"1.19.4-rc.1", "~1.19.4-rc.2", false},   {"1.19.4-rc.2", "~1.19.4-rc.2", true},
        {"1.19.4-beta.3", "~1.19.4-rc.2", false}, {"1.0.0-beta.10", "^1.0.0-beta.2", true},
        {"1.0.0-beta", "^1.0.0-beta.2", false},   {"1.0.0-alpha.9", "^1.0.0-beta", false},
        {"1.0.0-beta.x", "^1.0.0-beta.9", true},  // a word sorts above a number
        {"1.19.3-rc.1", "~1.19.3-", true},        {"1.19.3-rc.1", "~1.19.3", false},
        {"0.92.0+1.20.1", "^0.92.0-", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed + " against " + c.token);
        EXPECT_EQ(version_predicate_matches(c.installed, {c.token}), c.matches);
    }
    EXPECT_LT(compare_semantic_versions("1.0.0-rc.1", "1.0.0"), 0);
    EXPECT_EQ(compare_semantic_versions("1.0+a", "1.0.0+b"), 0);
    EXPECT_GT(compare_semantic_versions("1.0.0-a.b", "1.0.0-a"), 0);
}

}  // namespace
}  // namespace corvanel
