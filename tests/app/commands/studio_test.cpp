#include "app/commands/studio.hpp"

#include <gtest/gtest.h>

#include "tests/support/command_harness.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

class StudioCommands : public ::testing::Test {
protected:
    testing::TempDir root;
    testing::CommandHarness harness;
    fs::path data = root / "data";

    void SetUp() override { harness.app.data_dir = data; }
};

TEST_F(StudioCommands, ChoicesAreKeptInStudioJson) {
    auto state = harness.call("studio_state");
    ASSERT_TRUE(state) << state.error();
    EXPECT_EQ((*state)["slots"].size(), 47u);
    EXPECT_EQ((*state)["slots"][0].dump(),
              R"({"id":"crystal","label":"End crystal","group":"PvP","looks":["colour","clear"]})");
    EXPECT_EQ((*state)["choices"], Json::object());
    EXPECT_FALSE(fs::exists(data / "studio.json"));

    auto cleared = harness.call("studio_choose", {{"slot", "anchor"}});
    ASSERT_TRUE(cleared) << cleared.error();
    EXPECT_EQ(testing::read_text(data / "studio.json"), "{}");

    ASSERT_TRUE(harness.call(
        "studio_choose", {{"slot", "totem"}, {"source", {{"kind", "own"}, {"look", "plain"}, {"colour", "#9a5cf0"}}}}));
    auto reply = harness.call("studio_choose", {{"slot", "crystal"}, {"source", {{"look", "clear"}, {"kind", "own"}}}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"crystal":{"kind":"own","look":"clear","colour":null},)"
                             R"("totem":{"kind":"own","look":"plain","colour":"#9a5cf0"}})");
    EXPECT_EQ(testing::read_text(data / "studio.json"), R"({
  "crystal": {
    "kind": "own",
    "look": "clear",
    "colour": null
  },
  "totem": {
    "kind": "own",
    "look": "plain",
    "colour": "#9a5cf0"
  }
})");
}

TEST_F(StudioCommands, RefusalsNameWhatIsWrong) {
    std::vector<std::pair<Json, std::string>> cases = {
        {{{"slot", "totem"}, {"source", {{"kind", "own"}}}},
         "invalid args `source` for command `studio_choose`: missing field `look`"},
        {{{"slot", "totem"}, {"source", {{"kind", "x"}}}},
         "invalid args `source` for command `studio_choose`: unknown variant `x`, expected `own` or `pack`"},
        {{{"slot", "nope"}, {"source", {{"kind", "own"}, {"look", "bad"}}}}, "no style slot \"nope\""},
        {{{"slot", "totem"}, {"source", {{"kind", "own"}, {"look", "bad"}}}}, "unknown look \"bad\""},
        {Json::object(),
         "invalid args `slot` for command `studio_choose`: command studio_choose missing required key slot"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(args.dump());
        auto reply = harness.call("studio_choose", args);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), message);
    }
    EXPECT_FALSE(fs::exists(data / "studio.json"));
}

TEST_F(StudioCommands, ADamagedFileIsKeptAsideNotLost) {
    testing::write_text(data / "studio.json", R"({"totem":{"kind":"other"}})");
    EXPECT_EQ((*harness.call("studio_state"))["choices"], Json::object());
    ASSERT_TRUE(harness.call("studio_choose",
                             {{"slot", "tex:block/stone.png"}, {"source", {{"kind", "own"}, {"look", "low"}}}}));
    int damaged = 0;
    for (const auto& entry : fs::directory_iterator(data))
        if (entry.path().filename().string().rfind("studio.json.damaged-", 0) == 0) {
            ++damaged;
            EXPECT_EQ(testing::read_text(entry.path()), R"({"totem":{"kind":"other"}})");
        }
    EXPECT_EQ(damaged, 1);
    EXPECT_EQ((*harness.call("studio_state"))["choices"].size(), 1u);
}

}  // namespace
}  // namespace corvanel
