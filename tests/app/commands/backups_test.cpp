/*
 * Runs the rollback_mods command against an instance folder in a temporary directory and checks
 * its reply, the jars on disk and the stored update checks. The fixture leaves one backup holding
 * a.jar while the mods folder holds b.jar, so a rollback visibly swaps them. One test rolls back
 * and then undoes that through the backup the first rollback made; the other walks through the
 * refusals.
 */
#include <gtest/gtest.h>

#include "app/content.hpp"
#include "core/content/mods_backups.hpp"
#include "core/instances/list.hpp"
#include "core/support/system.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

class RollbackCommand : public ::testing::Test {
protected:
    TempDir data;
    CommandHarness harness;
    fs::path dir;

    void SetUp() override {
        harness.app.data_dir = data.path();
        dir = instance_dir(data.path(), "inst");
        fs::create_directories(dir);
        InstanceMeta meta;
        meta.id = "inst", meta.name = "Inst", meta.minecraft = "1.21.4", meta.fabric_loader = "0.16.9";
        meta.preset = "blank";
        write_text(dir / "mods" / "a.jar", "first");
        // Must run while a.jar is still the jar on disk, and before the record is saved, so that
        // the saved record lists this backup for the command to find.
        ASSERT_TRUE(backup_mods(dir, meta, "Before updating 1 item"));
        ASSERT_TRUE(save_instance_meta(dir, meta));
        first_id = meta.mods_backups.at(0).id;
        fs::remove(dir / "mods" / "a.jar");
        write_text(dir / "mods" / "b.jar", "second");
        // An empty entry is enough, because the tests only look at whether the key is present.
        harness.app.update_checks["inst"] = {};
    }

    std::string first_id;
};

TEST_F(RollbackCommand, RollingBackTwiceReturnsTheFirstState) {
    std::uint64_t called = now_ms();
    auto reply = harness.call("rollback_mods", Json{{"id", "inst"}, {"backupId", first_id}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(std::vector<std::string>({"id", "at_ms", "reason", "files", "bytes"}), [&] {
        std::vector<std::string> keys;
        for (const auto& item : reply->items()) keys.push_back(item.key());
        return keys;
    }());
    EXPECT_EQ((*reply)["reason"], "Before rollback");
    EXPECT_GE((*reply)["at_ms"].get<std::uint64_t>(), called);
    EXPECT_EQ((*reply)["files"], 1);
    // "second" has 6 bytes and "first" has 5, so the reply describes the state that was replaced,
    // not the one brought back.
    EXPECT_EQ((*reply)["bytes"], 6);
    EXPECT_EQ(read_text(dir / "mods" / "a.jar"), "first");
    EXPECT_FALSE(fs::exists(dir / "mods" / "b.jar"));
    EXPECT_FALSE(harness.app.update_checks.contains("inst"));

    auto back = harness.call("rollback_mods", Json{{"id", "inst"}, {"backupId", (*reply)["id"]}});
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(read_text(dir / "mods" / "b.jar"), "second");
    EXPECT_FALSE(fs::exists(dir / "mods" / "a.jar"));
    // One backup from the fixture and one from each of the two rollbacks.
    EXPECT_EQ(load_instance_meta(dir)->mods_backups.size(), 3u);
}

TEST_F(RollbackCommand, GuardsRefuseAndKeepTheUpdateChecks) {
    std::string before = read_text(dir / "corvanel.json");
    harness.app.games.add_running("inst", nullptr);
    auto running = harness.call("rollback_mods", Json{{"id", "inst"}, {"backupId", first_id}});
    EXPECT_EQ(running.error(), "Close the game before rolling back mods.");
    harness.app.games.remove_running("inst", nullptr);

    {
        // The guard lives until the end of this block; while it is held a second one for "inst" is
        // denied, but "other" is unaffected.
        auto held = begin_mods_change(harness.app, "inst");
        ASSERT_TRUE(held);
        auto busy = harness.call("rollback_mods", Json{{"id", "inst"}, {"backupId", first_id}});
        EXPECT_EQ(busy.error(), "Another change to this instance's mods is still running.");
        EXPECT_FALSE(begin_mods_change(harness.app, "inst"));
        EXPECT_TRUE(begin_mods_change(harness.app, "other"));
    }
    EXPECT_TRUE(harness.app.update_checks.contains("inst"));
    EXPECT_EQ(read_text(dir / "corvanel.json"), before);
    EXPECT_EQ(read_text(dir / "mods" / "b.jar"), "second");

    // The game is closed and the guard released by now, so the unknown id alone causes this
    // refusal.
    auto missing = harness.call("rollback_mods", Json{{"id", "inst"}, {"backupId", "mods-1"}});
    EXPECT_EQ(missing.error(), "That backup no longer exists.");
    EXPECT_EQ(read_text(dir / "corvanel.json"), before);
    // The guard was given back after each call.
    EXPECT_TRUE(begin_mods_change(harness.app, "inst"));
}

}  // namespace
}  // namespace corvanel
