// The guard of work on an instance's files, alone and in front of every
// command that changes or removes them.
#include "app/launch/instance_guard.hpp"

#include <gtest/gtest.h>

#include "app/state.hpp"

namespace corvanel {
namespace {

TEST(EnsureInstanceClosed, RefusesWhileTheGameRuns) {
    App app;
    app.games.add_running("alpha", nullptr);
    EXPECT_EQ(ensure_instance_closed(app, "alpha", "duplicating it").error().text(),
              "Close the game before duplicating it.");
    EXPECT_TRUE(ensure_instance_closed(app, "beta", "duplicating it").has_value());
}

}  // namespace
}  // namespace corvanel
