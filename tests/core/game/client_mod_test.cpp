/*
 * Checks how an instance's mods folder and its record are brought in line with the launcher's own
 * client mod. The tests put files in `dir` and entries in `meta`, call `sync`, then look at the
 * folder, the changed `meta` and the number of requests the fake content service saw. The last
 * test needs neither disk nor service: it checks how changes made on a copy of the record are
 * carried over to a record that moved on in the meantime.
 */
#include "core/game/client_mod.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/content/content_world.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::ContentWorld;
using testing::TempDir;
using testing::write_text;

// The fake service publishes Fabric API under this project id, and references are recognized by
// it.
constexpr const char* fabric_api_id = "P7dR8mSH";

ContentRef mod_ref(const std::string& project) { return ContentRef{project, "v", "1", project, {}, ContentKind::mod}; }

// `dir` is initialized from `data` and `meta`, so it has to stay declared after both. Changes made
// by `sync` stay in `meta`, and later calls in the same test build on them.
class ClientMod : public ::testing::Test {
protected:
    // An empty `build` stands for a game version that has no client build.
    Result<bool> sync(std::optional<fs::path> build) {
        return block_on(sync_client_mod(world.api.client(), dir, meta, std::move(build), progress));
    }
    // A test that leaves this call out has no Fabric API to install, so an attempt to fetch it
    // fails.
    void publish_fabric_api() {
        world.publish("fabric-api", world.version("fa1", fabric_api_id, "fabric-api-0.110.0.jar", "api bytes"));
        world.project(fabric_api_id, "Fabric API", "mod");
    }
    // symlink_status does not follow links, so a broken link still counts as present.
    bool in_mods(const std::string& name) { return fs::exists(fs::symlink_status(dir / "mods" / name)); }

    ContentWorld world;
    TempDir data;
    InstanceMeta meta = testing::sample_meta("inst");
    fs::path dir = testing::save_instance(data.path(), meta);
    // No test creates this file. The path just tells `sync` that a build exists.
    fs::path build = data / "client" / "corvanel-client-1.21.4.jar";
    TaskProgress progress;
};

TEST_F(ClientMod, DeletesExactlyTheClientFilesWhateverTheSwitchSays) {
    // Client jars go by the prefix "corvanel-client-" alone, whatever follows it. The bench jar
    // needs its exact name, with at most one ".disabled" after it.
    const std::vector<std::string> client_files = {
        "corvanel-client-1.21.4.jar", "corvanel-client-1.21.1.jar.disabled",
        "corvanel-client-",           "corvanel-client-x.jar.disabled.disabled",
        "corvanel-bench.jar",         "corvanel-bench.jar.disabled",
    };
    // Near misses: other letter case, a longer name, a second ".disabled" or text before the
    // prefix.
    const std::vector<std::string> others = {
        "corvanel-benchmark.jar",   "corvanel-bench-2.jar", "Corvanel-Client-1.21.4.jar",
        "CORVANEL-BENCH.JAR",       "corvanel-bench.JAR",   "corvanel-bench.jar.disabled.disabled",
        "my-corvanel-client-1.jar", "sodium.jar",           "corvanel-bench.jar.DISABLED",
    };
    for (bool client_on : {true, false}) {
        SCOPED_TRACE(client_on);
        meta.corvanel_client = client_on;
        meta.content[std::string("mods/fabric-api.jar")] = mod_ref(fabric_api_id);  // nothing to install
        // Written anew in each round, since the round before deleted them.
        for (const auto& name : client_files) write_text(dir / "mods" / name, "x");
        for (const auto& name : others) write_text(dir / "mods" / name, "x");

        auto changed = sync(build);
        ASSERT_TRUE(changed) << changed.error().text();
        // Deleting client files does not count as a change; the result is true when Fabric API is
        // added or a managed mod removed.
        EXPECT_FALSE(*changed);
        for (const auto& name : client_files) EXPECT_FALSE(in_mods(name)) << name;
        for (const auto& name : others) EXPECT_TRUE(in_mods(name)) << name;
    }
    EXPECT_EQ(world.api.request_count(), 0u);
}

TEST_F(ClientMod, MakesTheModsFolderAndAddsFabricApiOnlyForAClientInUse) {
    publish_fabric_api();
    // Off, or no build for the version: nothing is fetched, but mods is made.
    meta.corvanel_client = false;
    ASSERT_EQ(sync(build), false);
    meta.corvanel_client = true;
    ASSERT_EQ(sync(std::nullopt), false);
    EXPECT_TRUE(fs::is_directory(dir / "mods"));
    EXPECT_EQ(world.api.request_count(), 0u);
    // With nothing to fetch, no stage is announced either.
    EXPECT_EQ(progress.stage(), "");

    auto added = sync(build);
    ASSERT_TRUE(added) << added.error().text();
    EXPECT_TRUE(*added);
    EXPECT_EQ(testing::read_text(dir / "mods" / "fabric-api-0.110.0.jar"), "api bytes");
    // Content keys are paths relative to the instance folder, with forward slashes.
    ASSERT_TRUE(meta.content.contains("mods/fabric-api-0.110.0.jar"));
    EXPECT_EQ(meta.content.at("mods/fabric-api-0.110.0.jar").project_id, fabric_api_id);
    EXPECT_FALSE(fs::exists(build));  // the build itself is never copied in

    // Installed now, by reference: not fetched again.
    ASSERT_EQ(sync(build), false);
    // One hit after two syncs: the second found the reference and left the service alone.
    EXPECT_EQ(world.cdn.hits("/data/fabric-api-0.110.0.jar"), 1);
}

TEST_F(ClientMod, FabricApiCountsByReferenceOrByFileName) {
    fs::path mods = dir / "mods";
    EXPECT_FALSE(has_fabric_api(dir, meta));  // no mods folder at all
    struct Case {
        std::string file;
        bool counts;
    };
    // A file counts by the case-sensitive prefix "fabric-api-" with its dash, so "fabric-api.jar"
    // does not. A switched-off file counts too.
    for (const auto& [file, counts] : std::vector<Case>{{"fabric-api-0.100.0.jar.disabled", true},
                                                        {"fabric-api-0.100.0.jar", true},
                                                        {"Fabric-API-0.100.0.jar", false},
                                                        {"fabric-api.jar", false},
                                                        {"fabric-apis.jar", false}}) {
        SCOPED_TRACE(file);
        // Removes the file of the case before, which could otherwise make this one count.
        fs::remove_all(mods);
        write_text(mods / file, "x");
        EXPECT_EQ(has_fabric_api(dir, meta), counts);
    }
    fs::remove_all(mods);
    // A copy, so that `meta` stays without a reference for the sync at the end of the test.
    InstanceMeta with_ref = meta;
    // The project id alone decides: the key, the kind and the absent file make no difference.
    with_ref.content["resourcepacks/odd.zip"] =
        ContentRef{fabric_api_id, "v", "1", "odd", {}, ContentKind::resourcepack};
    EXPECT_TRUE(has_fabric_api(dir, with_ref));

    // A switched-off Fabric API is the player's choice: it is not installed again.
    write_text(mods / "fabric-api-0.100.0.jar.disabled", "x");
    ASSERT_EQ(sync(build), false);
    EXPECT_EQ(world.api.request_count(), 0u);
}

TEST_F(ClientMod, RemovesOnlyTheConflictModsTheLauncherManages) {
    // Fabric API is already there, so the changes below come from removals alone.
    write_text(dir / "mods" / "fabric-api-1.jar", "x");
    // Managed: one on, one switched off, one the player already deleted.
    meta.content["mods/a.jar"] = mod_ref("2M01OLQq");
    meta.content["mods/b.jar"] = mod_ref("Wb5oqrBJ");
    meta.content["mods/c.jar"] = mod_ref("ETlrkaYF");
    meta.hash_cache["mods/a.jar"] = HashEntry{1, 2, "aa"};
    meta.hash_cache["mods/b.jar"] = HashEntry{1, 2, "bb"};
    write_text(dir / "mods" / "a.jar", "x");
    write_text(dir / "mods" / "b.jar.disabled", "x");
    // The ids are out of order and one appears twice; both copies have to go, and "keep" has to
    // stay.
    meta.managed = {"Wb5oqrBJ", "keep", "2M01OLQq", "ETlrkaYF", "2M01OLQq"};

    auto changed = sync(build);
    ASSERT_TRUE(changed) << changed.error().text();
    EXPECT_TRUE(*changed);
    EXPECT_FALSE(in_mods("a.jar"));
    // The record says "mods/b.jar" while the disk has the switched-off name, so the removal looks
    // for both.
    EXPECT_FALSE(in_mods("b.jar.disabled"));
    EXPECT_EQ(meta.managed, std::vector<std::string>{"keep"});
    EXPECT_FALSE(meta.content.contains("mods/a.jar"));
    EXPECT_FALSE(meta.content.contains("mods/b.jar"));
    EXPECT_TRUE(meta.content.contains("mods/c.jar"));  // its file was gone already
    // A removed mod takes its cached hash along.
    EXPECT_TRUE(meta.hash_cache.empty());

    // Not managed: installed by the player, so left alone, also with the client off.
    meta.corvanel_client = false;
    meta.content["mods/a.jar"] = mod_ref("2M01OLQq");
    write_text(dir / "mods" / "a.jar", "x");
    ASSERT_EQ(sync(build), false);
    EXPECT_TRUE(in_mods("a.jar"));
    EXPECT_TRUE(meta.content.contains("mods/a.jar"));

    // Managed with the client off: removed all the same.
    meta.managed = {"2M01OLQq"};
    // Neither a client in use nor a build is needed for this removal.
    ASSERT_EQ(sync(std::nullopt), true);
    EXPECT_FALSE(in_mods("a.jar"));
    EXPECT_TRUE(meta.managed.empty());
}

TEST_F(ClientMod, FailuresCarryTheSystemsErrorAndKeepWhatWasDone) {
    // A folder with a client file's name cannot be deleted as a file.
    fs::create_directories(dir / "mods" / "corvanel-bench.jar");
    auto blocked = sync(build);
    ASSERT_FALSE(blocked);
    // Linux refuses to unlink a folder with EISDIR, and its text comes through unchanged.
    EXPECT_EQ(blocked.error().text(), "Is a directory");
    EXPECT_TRUE(fs::is_directory(dir / "mods" / "corvanel-bench.jar"));

    fs::remove_all(dir / "mods");
    write_text(dir / "mods", "a file where the folder goes");
    auto no_folder = sync(build);
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().text(), "Not a directory");

    // Fabric API that cannot be found fails with the install's error.
    fs::remove(dir / "mods");
    // Fabric API was not published in this test, so the install has nothing to find.
    auto missing = sync(build);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find("fabric-api"), std::string::npos) << missing.error().text();
    // A failed install leaves no reference behind.
    EXPECT_TRUE(meta.content.empty());
}

// A three-way merge: what changed from `before` to `after` is applied to `current`. Putting
// `after` in its place would undo the rename and lose "mods/new.jar" and "late".
TEST(ClientModChanges, ApplyOverTheRecordAsItIsNow) {
    InstanceMeta before;
    before.content = {{"mods/gone.jar", mod_ref("gone")}, {"mods/same.jar", mod_ref("same")}};
    before.hash_cache = {{"mods/gone.jar", HashEntry{1, 1, "g"}}};
    before.managed = {"2M01OLQq", "keep"};
    InstanceMeta after = before;
    after.content.erase("mods/gone.jar");
    after.content["mods/fabric-api-1.jar"] = mod_ref(fabric_api_id);
    after.hash_cache.clear();
    after.managed = {"keep"};

    // Meanwhile the player renamed the instance and installed another mod.
    InstanceMeta current = before;
    current.name = "Renamed";
    current.content["mods/new.jar"] = mod_ref("new");
    current.managed.push_back("late");

    apply_client_mod_changes(current, before, after);
    EXPECT_EQ(current.name, "Renamed");
    std::vector<std::string> keys;
    for (const auto& [key, ref] : current.content) keys.push_back(key);
    // "gone" was erased, "fabric-api-1" added, "same" untouched, and "new" exists in `current`
    // alone, so it stays.
    EXPECT_EQ(keys, (std::vector<std::string>{"mods/fabric-api-1.jar", "mods/new.jar", "mods/same.jar"}));
    EXPECT_TRUE(current.hash_cache.empty());
    // "2M01OLQq" is missing from `after` and is dropped; "late" was in neither copy and survives.
    EXPECT_EQ(current.managed, (std::vector<std::string>{"keep", "late"}));
}

}  // namespace
}  // namespace corvanel
