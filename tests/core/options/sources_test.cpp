#include "core/options/sources.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/instances/list.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

EnvLookup table_env(std::map<std::string, std::string> values) {
    return [values = std::move(values)](const char* name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

void add_instance(const fs::path& data, const std::string& id, const std::string& name, std::uint64_t created,
                  std::optional<std::uint64_t> played, bool options) {
    InstanceMeta meta = testing::sample_meta(id, name);
    meta.created_ms = created;
    meta.last_played_ms = played;
    fs::path dir = testing::save_instance(data, meta);
    if (options) write_text(dir / "options.txt", "fov:0.5\n");
}

std::vector<std::string> labels(const std::vector<SettingsSource>& sources) {
    std::vector<std::string> out;
    for (const auto& s : sources) out.push_back(s.label + " | " + s.launcher);
    return out;
}

TEST(SettingsSources, InstancesNewestFirstThenOtherLaunchers) {
    TempDir data, home;
    add_instance(data.path(), "self", "Self", 90, 100, true);
    add_instance(data.path(), "old", "Old", 10, std::nullopt, true);
    add_instance(data.path(), "played", "Played", 5, 50, true);
    add_instance(data.path(), "bare", "Never started", 80, std::nullopt, false);

    fs::path share = home / ".local" / "share";
    write_text(share / "ModrinthApp" / "profiles" / "Fabulous" / "options.txt", "fov:1\n");
    fs::create_directories(share / "ModrinthApp" / "profiles" / "Empty");  // listed for import, no options here
    write_text(share / "PrismLauncher" / "instances" / "inst1" / "instance.cfg", "[General]\r\nname=My Pack\r\n");
    write_text(share / "PrismLauncher" / "instances" / "inst1" / ".minecraft" / "options.txt", "fov:1\n");
    fs::create_directories(home / "curseforge" / "minecraft" / "Instances" / "Nothing");
    write_text(home / ".minecraft" / "options.txt", "fov:1\n");
    auto env = table_env({{"HOME", home.path().string()}});

    auto sources = list_settings_sources(data.path(), "self", find_import_sources(env));
    EXPECT_EQ(labels(sources),
              (std::vector<std::string>{"Played | Instance", "Old | Instance", "Modrinth App: Fabulous | Modrinth App",
                                        "Prism: My Pack | Prism", "Minecraft: .minecraft folder | Minecraft"}));
    EXPECT_EQ(sources[0].path, (data / "instances" / "played" / "options.txt").string());
    EXPECT_EQ(sources[3].path,
              (share / "PrismLauncher" / "instances" / "inst1" / ".minecraft" / "options.txt").string());
    EXPECT_EQ(sources[4].path, (home / ".minecraft" / "options.txt").string());
    EXPECT_EQ(to_json_value(sources[1])->dump(), R"({"label":"Old","launcher":"Instance","path":")" +
                                                     (data / "instances" / "old" / "options.txt").string() + R"("})");

    // An id that names no instance leaves none out; no HOME, no other launchers.
    auto all = list_settings_sources(data.path(), "nobody", find_import_sources(table_env({})));
    EXPECT_EQ(labels(all), (std::vector<std::string>{"Self | Instance", "Played | Instance", "Old | Instance"}));
    EXPECT_TRUE(list_settings_sources(data / "none", "x", {}).empty());
}

TEST(SettingsSources, ALunarProfileOnTheGlobalFolderOffersThatFoldersOptions) {
    TempDir data, home;
    write_text(home / ".lunarclient" / "profiles" / "Shared" / "mods" / "a.jar", "");
    write_text(home / ".lunarclient" / "profiles" / "Own" / "options.txt", "fov:1\n");
    write_text(home / ".minecraft" / "options.txt", "fov:1\n");

    auto sources =
        list_settings_sources(data.path(), "x", find_import_sources(table_env({{"HOME", home.path().string()}})));
    ASSERT_EQ(labels(sources), (std::vector<std::string>{"Lunar: Lunar Own | Lunar", "Lunar: Lunar Shared | Lunar",
                                                         "Minecraft: .minecraft folder | Minecraft"}));
    EXPECT_EQ(sources[0].path, (home / ".lunarclient" / "profiles" / "Own" / "options.txt").string());
    EXPECT_EQ(sources[1].path, (home / ".minecraft" / "options.txt").string());
}

TEST(ImportSources, KeepRulesAndNames) {
    TempDir home;
    fs::path share = home / "data";
    fs::create_directories(share / "ModrinthApp" / "profiles" / "Empty");
    fs::create_directories(share / "PrismLauncher" / "instances" / "no-game");
    fs::create_directories(share / "PrismLauncher" / "instances" / "both" / ".minecraft" / "mods");
    fs::create_directories(share / "PrismLauncher" / "instances" / "both" / "minecraft");
    write_text(share / "PrismLauncher" / "instances" / "both" / "mmc-pack.json",
               R"({"components":[{"uid":"net.minecraft","version":"1.20.1"},)"
               R"({"uid":"net.minecraftforge","version":"47.2.0"}]})");
    fs::path cf = home / "curseforge" / "minecraft" / "Instances";
    write_text(cf / "only-schematics" / "schematics" / "a.litematic", "");
    fs::create_directories(cf / "only-schematics" / "config");
    write_text(cf / "fabric" / "mods" / "a.jar", "");
    write_text(cf / "fabric" / "minecraftinstance.json",
               R"({"name":"CF Pack","gameVersion":"1.20.1","baseModLoader":{"name":"fabric-0.15.11-1.20.1"}})");
    fs::path feather = share / ".feather" / "user-mods";
    write_text(feather / "1.21.8-fabric" / "a.jar", "");
    write_text(feather / "1.21.8-fabric" / "b.jar", "");
    write_text(feather / "disabled-only" / "a.jar.disabled", "");
    fs::create_directories(home / ".minecraft");  // empty: not listed

    auto sources = find_import_sources(table_env({{"HOME", home.path().string()}, {"XDG_DATA_HOME", share.string()}}));
    ASSERT_EQ(sources.size(), 4u);
    EXPECT_EQ(sources[0].launcher + "/" + sources[0].name, "Modrinth App/Empty");
    EXPECT_EQ(sources[1].launcher + "/" + sources[1].name, "Prism/both");
    EXPECT_EQ(sources[1].path, (share / "PrismLauncher" / "instances" / "both" / ".minecraft").string());
    EXPECT_EQ(sources[1].minecraft, "1.20.1");
    EXPECT_EQ(sources[1].notes.size(), 1u);
    EXPECT_EQ(sources[2].name, "CF Pack");
    EXPECT_EQ(sources[2].loader, "0.15.11");
    EXPECT_EQ(sources[3].name, "Feather 1.21.8-fabric");
    EXPECT_EQ(sources[3].minecraft, "1.21.8");
    EXPECT_EQ(sources[3].mods, 2u);
}

TEST(ImportSources, VersionsFromNamesAndLogs) {
    EXPECT_EQ(version_from_name("1.21.8-fabric"), "1.21.8");
    EXPECT_EQ(version_from_name("1.21"), "1.21");
    EXPECT_FALSE(version_from_name("Survival"));
    EXPECT_FALSE(version_from_name("21w14a"));
    EXPECT_FALSE(version_from_name("1"));

    TempDir dir;
    write_text(dir / "a" / "logs" / "latest.log",
               "x\r\n[main] Loading Minecraft 1.21.1 with Fabric Loader 0.16.10\r\n");
    auto found = detect_versions_from_logs(dir / "a");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->minecraft, "1.21.1");
    EXPECT_EQ(found->loader, "0.16.10");
    // A line with spaces only after the marker decides: nothing, even though a later file has versions.
    write_text(dir / "b" / "logs" / "latest.log", "Loading Minecraft    \n");
    write_text(dir / "b" / "fabricloader.log", "Loading Minecraft 1.20.1\n");
    EXPECT_FALSE(detect_versions_from_logs(dir / "b"));
    // Only the first 200 lines count.
    std::string long_log(200, '\n');
    write_text(dir / "c" / "logs" / "latest.log", long_log + "Loading Minecraft 1.19\n");
    EXPECT_FALSE(detect_versions_from_logs(dir / "c"));
}

TEST(ImportSources, SchematicCountEndsOnALinkCycle) {
    TempDir dir;
    write_text(dir / "schematics" / "a" / "one.nbt", "");
    write_text(dir / "schematics" / "two.nbt", "");
    fs::create_directory_symlink(dir / "schematics", dir / "schematics" / "a" / "loop");
    EXPECT_EQ(count_files_recursive(dir / "schematics"), 3u);
}

}  // namespace
}  // namespace corvanel
