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
        {"~1.20.1", {"1.19.4", "1.21"}, {"2.0"}},
        {"^1.20.1", {"1.19.4", "1.21"}, {"2.0"}},
        {"!=1.20.1", {"1.20.1"}, {}},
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

}  // namespace
}  // namespace corvanel
