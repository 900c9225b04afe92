#include "core/game/startable.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvanel {
namespace {

// Versions as the Mojang list, packs and other launchers name them.
TEST(StartableMinecraft, OlderThan119IsRefused) {
    for (std::string old : {"1.18.2", "1.18.2-rc1", "1.18.2-pre3", "1.18", "1.12.2", "1.7.10", "1.9",
                            "1.14 Pre-Release 1", "1.RV-Pre1", "22w19a", "22w11a", "21w37a", "20w14infinite", "b1.7.3",
                            "a1.0.4", "c0.30_01c", "rd-132211", "inf-20100618"}) {
        EXPECT_TRUE(is_too_old_to_start(old)) << old;
    }
    for (std::string fine : {"1.19", "1.19-pre1", "1.19-rc2", "1.19.4", "1.20.1", "1.21.4", "1.100", "22w24a", "23w13a",
                             "24w14potato", "26.1", "26.1-snapshot-1", "", "3D Shareware v1.34"}) {
        EXPECT_FALSE(is_too_old_to_start(fine)) << fine;
    }
    EXPECT_TRUE(check_startable_minecraft("1.21.4"));
    auto refused = check_startable_minecraft("1.16.5");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "Minecraft 1.16.5 is too old for this launcher, which starts Minecraft 1.19 and newer.");
}

}  // namespace
}  // namespace corvanel
