#include "app/commands/packs.hpp"

#include <gtest/gtest.h>

#include "tests/support/command_harness.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

TEST(PackCommands, InspectFileRepliesTheRecordInKeyOrder) {
    testing::CommandHarness harness;
    testing::TempDir dir;
    testing::write_zip(dir / "pack.corvanelpack", {{"corvanel-pack.json", R"({"name":"Mine","minecraft":"1.21"})"}});
    auto reply = harness.call("inspect_file", {{"path", (dir / "pack.corvanelpack").string()}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"launcher":"Corvanel pack","name":"Mine","path":")" +
                                 (dir / "pack.corvanelpack").string() +
                                 R"(","minecraft":"1.21","loader":null,"mods":0,"resourcepacks":0,"shaderpacks":0,)"
                                 R"("worlds":[],"has_options":false,"has_servers":false,"has_config":false,)"
                                 R"("schematics":0,"notes":[]})");

    auto refused = harness.call("inspect_import", {{"path", (dir / "pack.corvanelpack").string()}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "Pick a folder.");
}

}  // namespace
}  // namespace corvanel
