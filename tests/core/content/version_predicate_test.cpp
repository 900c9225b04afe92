#include "core/content/version_predicate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace corvanel {
namespace {

struct Case {
    std::string predicate;
    std::vector<std::string> accepts;
    std::vector<std::string> refuses;
};

TEST(MinecraftVersionPredicate, ReadsTheDependencyTexts) {
    const Case cases[] = {
        {"", {"1.21.1", "23w13a"}, {}},
        {"*", {"1.21.1", "23w13a"}, {}},
        {"  *\t", {"1.20"}, {}},
        {"1.20.x", {"1.20", "1.20.4", "1.20.1-rc1"}, {"1.21", "1.20-pre1"}},
        {"1.2", {"1.2", "1.2.5"}, {"1.20"}},
        {">=1.2", {"1.20"}, {"1.1"}},
        {">=1.20 <1.21", {"1.20.4"}, {"1.21"}},
        {">=1.21 or 1.20.x", {"1.20.6", "1.21.1"}, {"1.19.4"}},
        {">= 1.20", {"1.20", "1.20.6"}, {"1.21"}},
        {"[1.20,1.21)", {"1.0", "26.1"}, {}},
        {"1.20.X", {"1.20.X", "1.20.X.1"}, {"1.20.1"}},
        {">=1.19", {"1.19", "1.20"}, {"23w13a"}},
        {">=1.99999999999", {"1.0"}, {"0.9"}},
        {"1.20.*.x", {"1.20", "1.20.2"}, {"1.21"}},
        {"1.20.x.*", {"1.20.x", "1.20.x.5"}, {"1.20.5"}},
        {"1.20 or  or 1.21", {"1.19", "26.1"}, {}},
        {"1.20 || 1.21", {}, {"1.20.1", "1.21"}},  // "||" is no separator: both texts must hold
        {"\u30001.21\u2003", {"1.21.4"}, {"1.20"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("predicate [" + c.predicate + "]");
        for (const auto& version : c.accepts) EXPECT_TRUE(minecraft_version_matches(c.predicate, version)) << version;
        for (const auto& version : c.refuses) EXPECT_FALSE(minecraft_version_matches(c.predicate, version)) << version;
    }
}

// Fabric Loader's own reading: "~X.Y.Z" is ">=X.Y.Z <X.(Y+1)", "^X.Y.Z" is
// ">=X.Y.Z <(X+1)", a pre-release sorts below its release and pre-release
// parts compare piece by piece; Mojang's "-pre1" and "-rc1" are its "-beta.1"
// and "-rc.1". It has no "!=": it reads that text as a version no game has.
TEST(MinecraftVersionPredicate, TildeAndCaretAreFabricRanges) {
    const Case cases[] = {
        {"~1.19.4", {"1.19.4", "1.19.5"}, {"1.21.4", "1.20", "1.19.3", "1.19.4-rc1", "2.19.4"}},
        {"^1.20.1", {"1.20.1", "1.20.6", "1.21.4"}, {"1.19.4", "1.20", "1.20.1-pre1", "2.0"}},
        {"~1.19.3-", {"1.19.3-pre1", "1.19.3-rc2", "1.19.3", "1.19.4"}, {"1.19.2", "1.20", "1.20-pre1"}},
        {"~1.19.4-rc.2", {"1.19.4-rc2", "1.19.4-rc10", "1.19.4"}, {"1.19.4-rc1", "1.19.4-pre4", "1.20"}},
        {"~1.20-beta.2", {"1.20-pre2", "1.20-pre10", "1.20-rc1", "1.20.1"}, {"1.20-pre1", "1.21"}},
        {"~1.17-alpha.20.45.a", {"1.17", "1.17.1"}, {"1.16.5", "1.18"}},
        {"^1.21-", {"1.21-pre1", "1.21", "1.21.11"}, {"1.20.6", "2.0-pre1"}},
        {"~1.21.x", {"1.21", "1.21.4"}, {"1.22", "1.20.6"}},
        {"~1", {"1.0", "1.0.3"}, {"1.20.1", "2.0"}},
        {">=1.20 ~1.20.1", {"1.20.4"}, {"1.20", "1.21"}},
        {"~1.19.4 or ^1.21", {"1.19.4", "1.21.4"}, {"1.20.1"}},
        {"!=1.20.1", {}, {"1.20.1", "1.21", "1.19.4"}},
        {"==1.20.1", {"1.20.1", "1.0"}, {}},  // an operator it cannot read still holds
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("predicate [" + c.predicate + "]");
        for (const auto& version : c.accepts) EXPECT_TRUE(minecraft_version_matches(c.predicate, version)) << version;
        for (const auto& version : c.refuses) EXPECT_FALSE(minecraft_version_matches(c.predicate, version)) << version;
    }
}

TEST(MinecraftVersionPredicate, NamesGameVersionsAsFabricDoes) {
    const std::pair<std::string, std::string> cases[] = {
        {"1.20-pre1", "1.20-beta.1"}, {"1.19.4-rc2", "1.19.4-rc.2"}, {"1.21.4", "1.21.4"},
        {"23w13a", "23w13a"},         {"1.20-pre", "1.20-pre"},      {"-rc1", "-rc1"},
    };
    for (const auto& [mojang, fabric] : cases) EXPECT_EQ(fabric_minecraft_version(mojang), fabric) << mojang;
}

}  // namespace
}  // namespace corvanel
