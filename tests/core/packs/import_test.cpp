#include "core/packs/import.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/game/startable.hpp"
#include "core/instances/instance.hpp"
#include "tests/core/content/content_world.hpp"
#include "tests/core/content/jar_builder.hpp"
#include "tests/core/content/predicate_table.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::ContentWorld;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Stands in for the game installation: writes what it would write into the
// instance and names the loader it would pick.
Async<Result<InstanceSpec>> fake_install(fs::path instance_dir, std::string minecraft, bool block_servers) {
    write_text(instance_dir / "options.txt", "default options");
    write_text(instance_dir / "instance.json", "{}");
    // A folder where servers.dat must go makes that one copy fail.
    if (block_servers) fs::create_directories(instance_dir / "servers.dat" / "x");
    InstanceSpec spec;
    spec.minecraft = minecraft;
    spec.fabric_loader = "0.16.10";
    co_return spec;
}

ImportOptions all_off(std::string name) {
    ImportOptions options;
    options.name = std::move(name);
    options.minecraft = "1.21.4";
    options.memory_mb = 6144;
    return options;
}

class ImportTest : public ::testing::Test {
protected:
    ImportTest() {
        world.api.reply("POST", "/version_files", "{}");
        world.api.get("/projects", "[]");
    }

    ImportContext context() {
        ImportContext out{world.api.http, endpoints(), data.path(), [] { return 1234u; }, {}, limits};
        bool block = block_servers;
        out.install_game = [block](fs::path dir, std::string minecraft, TaskProgress&) {
            return fake_install(std::move(dir), std::move(minecraft), block);
        };
        return out;
    }
    Endpoints endpoints() const {
        Endpoints out;
        out.modrinth_api = world.api.api();
        out.curseforge_web_host = "www.curseforge.test";
        return out;
    }
    Result<Json> run(const fs::path& from, const ImportOptions& options, std::string launcher = "Folder") {
        return block_on(import_instance_task(context(), from.string(), launcher, options, progress));
    }
    std::vector<std::string> listing(const fs::path& folder) const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    ContentWorld world;
    TempDir data;
    TempDir source;
    UnpackLimits limits;
    bool block_servers = false;
    TaskProgressPtr progress = std::make_shared<TaskProgress>();
};

TEST_F(ImportTest, AFolderBringsWhatItsSwitchesChooseWithoutLoginData) {
    fs::path from = source / "game";
    write_text(from / "resourcepacks" / "Pack.zip", "zip");
    for (int i = 0; i < 3; ++i) write_text(from / "resourcepacks" / "Unpacked" / (std::to_string(i) + ".png"), "png");
    fs::create_directories(from / "shaderpacks");  // empty: no line
    write_text(from / "config" / "sodium.json", "{}");
    write_text(from / "config" / "accounts.json", "secret");
    write_text(from / "config" / "tokens" / "t.json", "secret");
    write_text(from / "options.txt", "fov:1");
    write_text(from / "servers.dat", "servers");
    write_text(from / "saves" / "World" / "level.dat", "level");
    write_text(from / "saves" / "World" / "session.lock", "kept: a world comes whole");
    write_text(from / "saves" / "Old" / "region" / "r.mca", "no level.dat");
    write_text(from / "saves" / "level.dat", "the saves folder itself");
    write_text(from / "optionsLC.txt", "lunar");
    write_text(from / "schematics" / "house.litematic", "left off");

    ImportOptions options = all_off("  Old World ");
    options.resourcepacks = options.shaderpacks = options.config = options.options = options.servers = true;
    options.screenshots = true;  // no screenshots folder: no line
    options.worlds = {"..", "a/b", ".", "", "Old", "World"};
    auto done = run(from, options);
    ASSERT_TRUE(done) << done.error().text();

    const std::string reason(login_data_reason);
    Json skipped = (*done)["import"]["skipped"];
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, Json::array({Json::array({"accounts.json", reason}), Json::array({"tokens", reason})}));
    (*done)["import"].erase("skipped");
    EXPECT_EQ(
        done->dump(),
        R"j({"import":{"copied":["4 resource packs","1 config files","options.txt (game settings and key binds)",)j"
        R"j("servers.dat (server list)","world \"World\""],"copied_mods":[],"downloaded":[],)j"
        R"j("instance_id":"old-world","notes":["optionsLC.txt holds Lunar's own settings and was not imported."]},)j"
        R"j("instance_id":"old-world"})j");

    fs::path dir = data / "instances" / "old-world";
    EXPECT_EQ(read_text(dir / "options.txt"), "fov:1");
    EXPECT_EQ(read_text(dir / "saves" / "World" / "session.lock"), "kept: a world comes whole");
    EXPECT_EQ(listing(dir / "saves"), std::vector<std::string>{"World"});
    EXPECT_EQ(listing(dir / "config"), std::vector<std::string>{"sodium.json"});
    EXPECT_FALSE(fs::exists(dir / "schematics"));
    EXPECT_FALSE(fs::exists(dir / "optionsLC.txt"));
    auto meta = load_instance_meta(dir);
    ASSERT_TRUE(meta) << meta.error().text();
    EXPECT_EQ(meta->name, "Old World");
    EXPECT_EQ(meta->preset, "import");
    EXPECT_EQ(meta->fabric_loader, "0.16.10");
    EXPECT_EQ(meta->memory_mb, 6144u);
    EXPECT_EQ(meta->created_ms, 1234u);
    EXPECT_EQ(progress->stage(), "Copying files");
}

TEST_F(ImportTest, AMissingSourceFailsBeforeAnyInstanceIsMade) {
    auto done = run(source / "nothing-here", all_off("Ghost"));
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), folder_does_not_exist);
    EXPECT_FALSE(fs::exists(data / "instances" / "ghost"));
}

TEST_F(ImportTest, TwoImportsOfOneNameMakeTwoInstances) {
    fs::create_directories(source / "game");
    auto first = run(source / "game", all_off("Mine"));
    auto second = run(source / "game", all_off("Mine"));
    ASSERT_TRUE(first && second);
    EXPECT_EQ((*first)["instance_id"], "mine");
    EXPECT_EQ((*second)["instance_id"], "mine-2");
    EXPECT_EQ(load_instance_meta(data / "instances" / "mine-2")->name, "Mine");
    EXPECT_EQ(load_instance_meta(data / "instances" / "mine")->name, "Mine");
}

TEST_F(ImportTest, ACurseForgePackListsItsCurseForgeOnlyModsAndLeavesNoUnpackedCopy) {
    std::string links;
    for (std::string name : {"One", "Two", "Three", "Four", "Five"}) links += "<li><a href=\"#\">" + name + "</a></li>";
    testing::write_zip(source / "cf.zip",
                       testing::ZipEntries{{"manifest.json", R"({"minecraftModpack":{},"files":[{},{},{}]})"},
                                           {"modlist.html", "<ul>" + links + "</ul>"},
                                           {"overrides/config/a.json", "{}"},
                                           {"../outside.txt", "never"}});
    ImportOptions options = all_off("Pack");
    options.config = true;
    auto done = run(source / "cf.zip", options, "CurseForge pack");
    ASSERT_TRUE(done) << done.error().text();
    std::string reason = "A CurseForge download: add it from www.curseforge.test or find it in Browse";
    EXPECT_EQ((*done)["import"]["skipped"], Json::array({Json::array({"One", reason}), Json::array({"Two", reason}),
                                                         Json::array({"Three", reason})}));
    EXPECT_EQ((*done)["import"]["copied"], Json::array({"1 config files"}));
    EXPECT_EQ((*done)["import"]["notes"], Json::array({"1 entries of the pack had unsafe paths and were left out."}));
    EXPECT_TRUE(listing(data / "cache").empty()) << "the unpacked copy is removed";
    EXPECT_FALSE(fs::exists(data / "outside.txt"));
    EXPECT_FALSE(fs::exists(data / "cache" / "outside.txt"));
}

TEST_F(ImportTest, AnOwnPackBringsItsThreeSettingsInTheOneSave) {
    testing::write_zip(
        source / "own.corvanelpack",
        testing::ZipEntries{
            {"corvanel-pack.json",
             R"({"window_mode":"fullscreen","corvanel_client":false,"graphics_preset":null,"memory_mb":1})"},
            {"options.txt", "fov:2"}});
    ImportOptions options = all_off("Own");
    options.options = true;
    auto done = run(source / "own.corvanelpack", options, "Corvanel pack");
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ((*done)["import"]["copied"], Json::array({"options.txt (game settings and key binds)",
                                                        "Corvanel settings (window mode, client, graphics preset)"}));
    auto meta = load_instance_meta(data / "instances" / "own");
    ASSERT_TRUE(meta) << meta.error().text();
    EXPECT_EQ(meta->window_mode, "fullscreen");
    EXPECT_FALSE(meta->corvanel_client);
    EXPECT_EQ(meta->graphics_preset, std::nullopt);
    EXPECT_EQ(meta->memory_mb, 6144u);
}

TEST_F(ImportTest, AFailedCopyRemovesTheInstanceAndTheUnpackedCopy) {
    block_servers = true;
    testing::write_zip(source / "game.zip", testing::ZipEntries{{"servers.dat", "servers"}, {"options.txt", "x"}});
    ImportOptions options = all_off("Broken");
    options.servers = true;
    auto done = run(source / "game.zip", options, "Game folder");
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().text().starts_with("copy ")) << done.error().text();
    EXPECT_TRUE(listing(data / "instances").empty());
    EXPECT_TRUE(listing(data / "cache").empty());
}

TEST_F(ImportTest, APackPastTheUnpackLimitLeavesNothingBehind) {
    limits.max_bytes = 1u << 20;
    testing::write_zip(source / "bomb.zip", testing::ZipEntries{{"options.txt", std::string(4u << 20, '\0')}});
    auto done = run(source / "bomb.zip", all_off("Bomb"), "Game folder");
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().text(), pack_too_large);
    EXPECT_TRUE(listing(data / "cache").empty());
    EXPECT_TRUE(listing(data / "instances").empty());

    write_text(source / "not-a-zip.zip", "text");
    auto refused = run(source / "not-a-zip.zip", all_off("Text"), "Game folder");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text().starts_with("This is not a pack file: ")) << refused.error().text();
}

TEST_F(ImportTest, TheModsFolderIsFoundAsEachLauncherKeepsIt) {
    world.api.reply("POST", "/version_files", "down", 503);
    // Jars at the top of a folder without "mods" are its mods.
    testing::write_mod_jar(source / "jars" / "top.jar", R"({"id":"top","name":"Top"})");
    // A Lunar profile keeps them in its newest "fabric-" folder.
    testing::write_mod_jar(source / "lunar" / "mods" / "fabric-1.20.1" / "older.jar", R"({"id":"o","name":"Older"})");
    testing::write_mod_jar(source / "lunar" / "mods" / "fabric-1.21.4" / "newer.jar", R"({"id":"n","name":"Newer"})");
    write_text(source / "lunar" / "options.txt", "fov:3");
    struct Case {
        fs::path from;
        std::string launcher;
        std::string mod;
    };
    for (const Case& c : {Case{source / "jars", "Folder", "Top"}, Case{source / "lunar", "Lunar", "Newer"},
                          Case{source / "lunar", "Lunar pack", ""}}) {
        SCOPED_TRACE(c.launcher);
        ImportOptions options = all_off("Mods");
        options.mods = options.options = true;
        auto done = run(c.from, options, c.launcher);
        ASSERT_TRUE(done) << done.error().text();
        EXPECT_EQ((*done)["import"]["copied_mods"], c.mod.empty() ? Json::array() : Json::array({c.mod}));
    }
}

// A Prism instance or a CurseForge pack of 1.18.2 or older would install
// without natives: refused before a folder is reserved or a pack unpacked.
TEST_F(ImportTest, AGameTooOldToStartIsRefusedBeforeAnyFile) {
    testing::write_mod_jar(source / "game" / "mods" / "old.jar", R"({"id":"old"})");
    fs::path pack = source / "old.zip";
    testing::write_zip(pack, testing::ZipEntries{{"manifest.json", R"({"minecraft":{"version":"1.16.5"}})"}});
    for (const fs::path& from : {source / "game", pack}) {
        SCOPED_TRACE(from.string());
        ImportOptions options = all_off("Old");
        options.minecraft = "1.16.5";
        auto done = run(from, options);
        ASSERT_FALSE(done);
        EXPECT_EQ(done.error().text(),
                  "Minecraft 1.16.5 is too old for this launcher, which starts Minecraft 1.19 and newer.");
        EXPECT_FALSE(fs::exists(data / "instances"));
        EXPECT_FALSE(fs::exists(data / "cache"));
    }
}

// The mods folder of every matching case: a jar Modrinth knows, two copies of
// one unknown jar, a Forge jar, a jar for an old version, switched-off jars
// and files that are not mods at all.
class ModMatchingTest : public ImportTest {
protected:
    void SetUp() override {
        mods = source / "game" / "mods";
        std::string known = testing::zip_bytes({{"fabric.mod.json", R"({"id":"sodium"})"}});
        write_text(mods / "sodium-old.jar", known);
        known_sha1 = ContentWorld::sha1(known);
        testing::write_mod_jar(mods / "copy-a.jar", R"({"id":"same","name":"Same Mod"})");
        fs::copy_file(mods / "copy-a.jar", mods / "copy-b.jar");
        testing::write_zip(mods / "forge.jar", testing::ZipEntries{{"META-INF/mods.toml", "x"}});
        testing::write_mod_jar(mods / "old.jar", R"({"id":"old","depends":{"minecraft":"1.16.5"}})");
        testing::write_mod_jar(mods / "off.jar.disabled", R"({"id":"off"})");
        testing::write_mod_jar(mods / "off-old.jar.disabled", R"({"id":"x","depends":{"minecraft":"1.16.x"}})");
        testing::write_zip(mods / "forge-off.jar.disabled", testing::ZipEntries{{"x", "x"}});
        testing::write_mod_jar(mods / "corvanel-client-1.21.4.jar", "{}");
        testing::write_mod_jar(mods / "corvanel-bench.jar.disabled", "{}");
        write_text(mods / "notes.txt", "x");
        write_text(mods / "Mod.JAR", "x");
    }
    ImportOptions mods_on() {
        ImportOptions options = all_off("Modded");
        options.mods = true;
        return options;
    }
    std::vector<std::pair<std::string, std::string>> sorted_skipped(const Json& done) {
        std::vector<std::pair<std::string, std::string>> out;
        for (const auto& pair : done["import"]["skipped"]) out.emplace_back(pair[0], pair[1]);
        std::sort(out.begin(), out.end());
        return out;
    }
    const std::vector<std::pair<std::string, std::string>> fallback_skips = {
        {"forge-off.jar.disabled", "Not a Fabric mod (switched off in the other launcher)"},
        {"forge.jar", "Not a Fabric mod (no fabric.mod.json), for example a Forge mod or a launcher's internal jar"},
        {"off-old.jar.disabled", "Made for Minecraft 1.16.x (switched off in the other launcher)"},
        {"old.jar", "Made for Minecraft 1.16.5, and no build for 1.21.4 was found on Modrinth"}};

    fs::path mods;
    std::string known_sha1;
};

// An import copies a mod Modrinth does not know exactly when Fabric Loader
// accepts it on the new instance's game, for every row of the table whose game
// the launcher starts; one import per game.
TEST_F(ImportTest, CopiesExactlyTheModsFabricLoaderAccepts) {
    const auto& table = testing::predicate_table();
    std::map<std::string, std::vector<std::size_t>> rows_by_game;
    for (std::size_t i = 0; i < table.minecraft.size(); ++i)
        if (!is_too_old_to_start(table.minecraft[i].game)) rows_by_game[table.minecraft[i].game].push_back(i);
    ASSERT_GT(rows_by_game.size(), 5u);
    int imported = 0;
    for (const auto& [game, rows] : rows_by_game) {
        fs::path mods = source / ("game-" + std::to_string(imported)) / "mods";
        for (std::size_t i : rows) {
            Json mod_json = {{"id", "row" + std::to_string(i)},
                             {"name", "Row " + std::to_string(i)},
                             {"depends", {{"minecraft", table.minecraft[i].depends}}}};
            testing::write_mod_jar(mods / ("row-" + std::to_string(i) + ".jar"), mod_json.dump());
        }
        ImportOptions options = all_off("Rows " + std::to_string(imported++));
        options.minecraft = game;
        options.mods = true;
        auto done = run(mods.parent_path(), options);
        ASSERT_TRUE(done) << game << ": " << done.error().text();
        const Json& copied = (*done)["import"]["copied_mods"];
        const Json& skipped = (*done)["import"]["skipped"];
        for (std::size_t i : rows) {
            const auto& row = table.minecraft[i];
            bool was_copied = std::find(copied.begin(), copied.end(), "Row " + std::to_string(i)) != copied.end();
            bool was_skipped = std::any_of(skipped.begin(), skipped.end(), [&](const Json& pair) {
                return pair[0] == "row-" + std::to_string(i) + ".jar";
            });
            EXPECT_EQ(was_copied, row.loads) << row.label();
            EXPECT_EQ(was_skipped, !row.loads) << row.label();
        }
    }
}

TEST_F(ModMatchingTest, KnownJarsInstallFreshAndTheRestAreCopiedOrExplained) {
    Json sodium = world.version("s2", "sodium", "sodium-new.jar", "new sodium");
    world.publish("sodium", sodium);
    world.project("sodium", "Sodium", "mod");
    world.api.reply("POST", "/version_files", Json{{known_sha1, sodium}}.dump());

    auto done = run(source / "game", mods_on());
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ((*done)["import"]["downloaded"], Json::array({"Sodium"}));
    EXPECT_EQ((*done)["import"]["copied_mods"], Json::array({"Same Mod"})) << "two copies of one jar count once";
    EXPECT_EQ((*done)["import"]["copied"], Json::array({"1 mods that were switched off, still switched off"}));
    EXPECT_EQ(sorted_skipped(*done), fallback_skips);

    fs::path dir = data / "instances" / "modded" / "mods";
    auto names = listing(dir);
    ASSERT_EQ(names.size(), 3u) << ::testing::PrintToString(names);
    EXPECT_TRUE(names[0] == "copy-a.jar" || names[0] == "copy-b.jar") << names[0];
    EXPECT_EQ(names[1], "off.jar.disabled");
    EXPECT_EQ(names[2], "sodium-new.jar");
    auto meta = load_instance_meta(data / "instances" / "modded");
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->content.at("mods/sodium-new.jar").title, "Sodium");
}

TEST_F(ModMatchingTest, WithModrinthDownEveryFittingFabricJarIsCopied) {
    world.api.reply("POST", "/version_files", "down", 503);
    auto done = run(source / "game", mods_on());
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ((*done)["import"]["downloaded"], Json::array());
    Json copied = (*done)["import"]["copied_mods"];
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, Json::array({"Same Mod", "sodium-old.jar"}));
    EXPECT_EQ(sorted_skipped(*done), fallback_skips);
}

// Copied "as they are" only when Fabric would load them: "~1.20.1" is no
// range that takes in 1.21.4.
TEST_F(ImportTest, LeftoverJarsFollowFabricsRanges) {
    fs::path mods = source / "game" / "mods";
    testing::write_mod_jar(mods / "tilde.jar", R"({"id":"t","name":"Tilde","depends":{"minecraft":"~1.20.1"}})");
    testing::write_mod_jar(mods / "caret.jar", R"({"id":"c","name":"Caret","depends":{"minecraft":"^1.21"}})");
    world.api.reply("POST", "/version_files", "down", 503);
    ImportOptions options = all_off("Ranges");
    options.mods = true;
    auto done = run(source / "game", options);
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ((*done)["import"]["copied_mods"], Json::array({"Caret"}));
    EXPECT_EQ((*done)["import"]["skipped"],
              Json::array({Json::array(
                  {"tilde.jar", "Made for Minecraft ~1.20.1, and no build for 1.21.4 was found on Modrinth"})}));
}

// A jar comes across when Fabric Loader can read its fabric.mod.json, and one
// it cannot read is named so, not as a jar without one.
TEST_F(ImportTest, FabricModJsonIsReadAsFabricLoaderReadsIt) {
    fs::path mods = source / "game" / "mods";
    testing::write_mod_jar(mods / "bubbles.jar",
                           "{\"id\":\"make_bubbles_pop\",\"name\":\"Make Bubbles Pop\",\"description\":\"Bubbles "
                           "pop\nat the top\",\"depends\":{\"minecraft\":\">=1.19.4\"}}");
    testing::write_mod_jar(mods / "commented.jar", "{// a comment\n\"id\":\"c\"}");
    testing::write_damaged_mod_jar(mods / "damaged.jar");
    testing::write_damaged_mod_jar(mods / "damaged-off.jar.disabled");
    world.api.reply("POST", "/version_files", "down", 503);
    ImportOptions options = all_off("Read");
    options.mods = true;
    auto done = run(source / "game", options);
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ((*done)["import"]["copied_mods"], Json::array({"Make Bubbles Pop"}));
    Json skipped = (*done)["import"]["skipped"];
    std::sort(skipped.begin(), skipped.end());
    EXPECT_EQ(skipped, Json::array({Json::array({"commented.jar", "fabric.mod.json could not be read"}),
                                    Json::array({"damaged-off.jar.disabled",
                                                 "fabric.mod.json could not be read (switched off in the other "
                                                 "launcher)"}),
                                    Json::array({"damaged.jar", "fabric.mod.json could not be read"})}));
}

TEST_F(ModMatchingTest, OnlyTheLaunchersOwnJarsMakeNoModsFolder) {
    for (const auto& entry : fs::directory_iterator(mods))
        if (!entry.path().filename().string().starts_with("corvanel-")) fs::remove(entry.path());
    auto done = run(source / "game", mods_on());
    ASSERT_TRUE(done) << done.error().text();
    EXPECT_EQ((*done)["import"]["skipped"], Json::array());
    EXPECT_FALSE(fs::exists(data / "instances" / "modded" / "mods"));
    EXPECT_EQ(world.api.request_count(), 0u) << "nothing to look up";
}

}  // namespace
}  // namespace corvanel
