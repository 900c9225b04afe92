#include "core/content/version_predicate.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/content/versions.hpp"
#include "tests/core/content/predicate_table.hpp"

namespace corvanel {
namespace {

using testing::predicate_table;

// Every row of the table gets Fabric Loader's verdict: a mod's Minecraft
// dependency against a game version, and another mod's dependency against
// the version installed.
TEST(FabricPredicates, EveryRowGetsTheLoadersVerdict) {
    const auto& table = predicate_table();
    ASSERT_FALSE(table.minecraft.empty());
    for (const auto& row : table.minecraft)
        EXPECT_EQ(minecraft_version_matches(row.alternatives(), row.game), row.loads) << row.label();
    for (const auto& row : table.mods)
        EXPECT_EQ(version_predicate_matches(row.installed, {row.depends}), row.loads)
            << row.depends << " on " << row.installed << " (" << row.from << ")";
}

TEST(FabricPredicates, GameVersionsAreNamedAsTheLoaderNamesThem) {
    for (const auto& row : predicate_table().names)
        EXPECT_EQ(fabric_minecraft_version(row.mojang), row.fabric) << row.mojang << " (" << row.from << ")";
}

// Alternatives: any one that holds is enough, but one the loader cannot read
// makes it refuse the mod, whatever the others say.
TEST(FabricPredicates, AnUnreadableAlternativeRefusesTheMod) {
    EXPECT_TRUE(minecraft_version_matches({">=1.21", "1.20.x"}, "1.20.6"));
    EXPECT_FALSE(minecraft_version_matches({"1.20.x", ">=1.21.x"}, "1.20.6"));
    EXPECT_FALSE(minecraft_version_matches({}, "1.20.6"));
}

}  // namespace
}  // namespace corvanel
