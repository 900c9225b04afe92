/*
 * Tests how a home folder is searched for launcher instances to import, and how a single picked
 * folder is read. The fixture lays out a temporary home and hands the search an environment whose
 * HOME points there, so the results come from the files each test writes. Those tests check
 * sources by position, which relies on launchers and their instances coming back in a fixed order.
 * The other tests cover the pieces around the search: versions read from logs and names, launcher
 * labels, file counts and the inspection of one folder.
 */
#include "core/packs/import_sources.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::write_text;

// Another machine's home folder, built from what each launcher is known to keep.
class ImportSources : public ::testing::Test {
protected:
    // Must stay the first member: the initialisers of data and vars below read it, and members are
    // initialised in declaration order.
    testing::TempDir home;
    fs::path data = home / ".local/share";
    std::map<std::string, std::string> vars = {{"HOME", home.path().string()}};

    // The lookup captures this, so it must not outlive the fixture. Only HOME is in vars; any
    // other variable comes back unset instead of being read from the real environment.
    EnvLookup env() {
        return [this](const char* name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        };
    }

    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& source : find_import_sources(env())) out.push_back(source.launcher + ":" + source.name);
        return out;
    }
};

TEST_F(ImportSources, OrderAndKeepRules) {
    // An empty Modrinth App profile is kept, and so is a Prism instance whose game folder is
    // empty; a Prism instance without a game folder is not. For the other launchers here a bare
    // folder is too little: CurseForge's "Schem" is dropped although it has a schematic and a
    // config file, and Feather's folder is dropped while its one jar is disabled.
    fs::create_directories(data / "ModrinthApp/profiles/Empty");
    fs::create_directories(data / "PrismLauncher/instances/Bare/minecraft");
    fs::create_directories(data / "PrismLauncher/instances/NoGame");
    fs::create_directories(home / "curseforge/minecraft/Instances/Empty");
    write_text(home / "curseforge/minecraft/Instances/Schem/schematics/a.schem", "");
    write_text(home / "curseforge/minecraft/Instances/Schem/config/x", "");
    fs::create_directories(home / ".lunarclient/profiles/Empty");
    write_text(data / ".feather/user-mods/1.21.8-fabric/a.jar.disabled", "");
    fs::create_directories(home / ".minecraft");
    EXPECT_EQ(names(), (std::vector<std::string>{"Modrinth App:Empty", "Prism:Bare"}));

    // This one file adds two sources, the .minecraft folder and the Lunar profile that shares it.
    // The three jars add the Feather folder, so the two sources from before become five; "Schem"
    // stays out.
    write_text(home / ".minecraft/options.txt", "");
    for (auto jar : {"a.jar", "b.jar", "c.jar"}) write_text(data / ".feather/user-mods/1.21.8-fabric" / jar, "");
    // The empty Lunar profile now counts the shared folder's options.txt.
    auto sources = find_import_sources(env());
    ASSERT_EQ(sources.size(), 5u);
    EXPECT_EQ(sources[2].name, "Lunar Empty");
    EXPECT_EQ(sources[3].name, "Feather 1.21.8-fabric");
    // Both values come from the folder name "1.21.8-fabric", so the loader here is the word
    // "fabric" and not a version number.
    EXPECT_EQ(sources[3].minecraft, "1.21.8");
    EXPECT_EQ(sources[3].loader, "fabric");
    // a.jar, b.jar and c.jar; a.jar.disabled is still in the folder but is not counted.
    EXPECT_EQ(sources[3].mods, 3u);
    EXPECT_EQ(sources[4].launcher, "Minecraft");
    EXPECT_EQ(sources[4].name, ".minecraft folder");
}

TEST_F(ImportSources, PrismAndCurseForgeVersions) {
    fs::path prism = data / "PrismLauncher/instances/P";
    fs::create_directories(prism / ".minecraft");
    fs::create_directories(prism / "minecraft/mods");
    write_text(prism / "minecraft/mods/ignored.jar", "");
    // Minecraft is listed after Forge on purpose: components have to be found by their uid, not by
    // their place in the list.
    write_text(prism / "mmc-pack.json", R"({"components":[{"uid":"net.minecraftforge","version":"47"},
        {"uid":"net.minecraft","version":"1.20.1"}]})");
    write_text(prism / "instance.cfg", "name=Forge Pack\n");
    fs::path curse = home / "curseforge/minecraft/Instances/C";
    write_text(curse / "options.txt", "");
    write_text(curse / "minecraftinstance.json",
               R"({"name":"Curse","gameVersion":"1.20.1","baseModLoader":{"name":"fabric-0.15.11-1.20.1"}})");

    // Quilt and LiteLoader are not carried over either: each says so.
    fs::path quilt = data / "PrismLauncher/instances/Q";
    write_text(quilt / ".minecraft/options.txt", "");
    write_text(quilt / "mmc-pack.json", R"({"components":[{"uid":"net.minecraft","version":"1.20.1"},
        {"uid":"org.quiltmc.quilt-loader","version":"0.26.0"}]})");
    fs::path lite = data / "PrismLauncher/instances/R";
    write_text(lite / ".minecraft/options.txt", "");
    write_text(lite / "mmc-pack.json", R"({"components":[{"uid":"net.minecraft","version":"1.12.2"},
        {"uid":"com.mumfrey.liteloader","version":"1.12.2-SNAPSHOT"}]})");
    fs::path curse_quilt = home / "curseforge/minecraft/Instances/D";
    write_text(curse_quilt / "options.txt", "");
    write_text(curse_quilt / "minecraftinstance.json",
               R"({"name":"Curse Quilt","gameVersion":"1.20.1","baseModLoader":{"name":"quilt-0.26.0-1.20.1"}})");

    auto sources = find_import_sources(env());
    ASSERT_EQ(sources.size(), 5u);
    // Builds the full expected note, so the wording is checked to the last character. The loader's
    // name appears in it twice.
    auto note_of = [](std::string loader) {
        return "This is a " + loader + " instance; " + loader +
               " does not come across (the new instance runs Fabric), and mods made only for it are skipped. Packs, "
               "worlds and settings still come across.";
    };
    EXPECT_EQ(sources[1].notes, std::vector<std::string>{note_of("Quilt")});
    // The pack does name a Quilt loader version, 0.26.0, but it must not be passed on as the
    // loader.
    EXPECT_EQ(sources[1].loader, std::nullopt);
    EXPECT_EQ(sources[2].notes, std::vector<std::string>{note_of("LiteLoader")});
    EXPECT_EQ(sources[4].name, "Curse Quilt");
    EXPECT_EQ(sources[4].notes, std::vector<std::string>{note_of("Quilt")});
    // The order now is P, Q, R, C, D. Erasing D first leaves the positions of Q and R unchanged
    // for the next call, after which P is at 0 and C at 1.
    sources.erase(sources.begin() + 4);
    sources.erase(sources.begin() + 1, sources.begin() + 3);
    EXPECT_EQ(sources[0].name, "Forge Pack");
    EXPECT_EQ(sources[0].mods, 0u);  // .minecraft wins over minecraft
    EXPECT_EQ(sources[0].minecraft, "1.20.1");
    ASSERT_EQ(sources[0].notes.size(), 1u);
    // The first 37 characters end exactly at the semicolon, so only the loader's name is checked
    // here, not the rest of the note.
    EXPECT_EQ(sources[0].notes[0].substr(0, 37), "This is a Forge or NeoForge instance;");
    EXPECT_EQ(sources[1].name, "Curse");
    // The middle part of "fabric-0.15.11-1.20.1": the loader's name in front and the game version
    // behind it are cut off.
    EXPECT_EQ(sources[1].loader, "0.15.11");
}

// A Babric instance runs Fabric Loader on Beta 1.7.3 through its own patches,
// which the launcher cannot install: it says so, as for Quilt and LiteLoader.
TEST_F(ImportSources, BabricIsNamedAsALoaderThatDoesNotComeAcross) {
    fs::path babric = data / "PrismLauncher/instances/B";
    write_text(babric / ".minecraft/options.txt", "");
    // The pack lists the ordinary Fabric Loader next to the babric component, so finding Fabric is
    // not enough to treat the instance as a plain Fabric one.
    write_text(babric / "mmc-pack.json", R"({"components":[{"uid":"org.lwjgl","version":"2.9.4+legacyfabric.17"},
        {"uid":"net.minecraft","version":"b1.7.3"},
        {"uid":"net.fabricmc.intermediary","version":"b1.7.3"},
        {"uid":"net.fabricmc.fabric-loader","version":"0.14.24"},
        {"uid":"babric","version":"b1.7.3"}],"formatVersion":1})");
    auto sources = find_import_sources(env());
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].minecraft, "b1.7.3");
    EXPECT_EQ(sources[0].notes,
              std::vector<std::string>{"This is a Babric instance; Babric does not come across (the new instance runs "
                                       "Fabric), and mods made only for it are skipped. Packs, worlds and settings "
                                       "still come across."});
}

TEST_F(ImportSources, LunarLayouts) {
    fs::path both = home / ".lunarclient/profiles/Both";
    // "Both" has a jar directly in mods beside an empty version folder, while "Sub" has jars only
    // inside version folders.
    write_text(both / "mods/direct.jar", "");
    fs::create_directories(both / "mods/fabric-1.21.4");
    write_text(both / "options.txt", "");
    fs::path sub = home / ".lunarclient/profiles/Sub";
    write_text(sub / "mods/fabric-1.20.4/a.jar", "");
    write_text(sub / "mods/fabric-1.21.4/a.jar", "");
    write_text(sub / "mods/fabric-1.21.4/b.jar", "");

    auto folders = lunar_profile_folders(both, env());
    // With a jar directly in mods, mods itself is the folder to read, and the name fabric-1.21.4
    // gives no version hint.
    EXPECT_EQ(folders.mods, both / "mods");
    EXPECT_EQ(folders.version_hint, std::nullopt);

    // A single resource pack is enough for the .minecraft folder to be listed too, which makes the
    // third source.
    write_text(home / ".minecraft/resourcepacks/p.zip", "");
    auto sources = find_import_sources(env());
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0].name, "Lunar Both");
    EXPECT_EQ(sources[0].notes.size(), 1u);
    const ImportSource& shared = sources[1];
    EXPECT_EQ(shared.name, "Lunar Sub");
    // The path stays that of the profile, even though the mods are read from a folder below it and
    // the resource packs from .minecraft.
    EXPECT_EQ(shared.path, sub.string());
    EXPECT_EQ(shared.minecraft, "1.21.4");
    // Only the two jars in fabric-1.21.4 count. The one in fabric-1.20.4 is not added, so the
    // total is 2 and not 3.
    EXPECT_EQ(shared.mods, 2u);
    EXPECT_EQ(shared.resourcepacks, 1u);  // from the shared game folder
    EXPECT_EQ(shared.notes.size(), 2u);
}

TEST(VersionsFromLogs, FirstLoadingLineDecides) {
    testing::TempDir dir;
    // The line ends in \r\n, and the \r must not end up in the loader version.
    write_text(dir / "logs/latest.log", "noise\r\n[main] Loading Minecraft 1.21.1 with Fabric Loader 0.16.10\r\n");
    EXPECT_EQ(detect_versions_from_logs(dir.path()), (LogVersions{"1.21.1", "0.16.10"}));

    // Only white space follows the words, including the wide space U+3000, so there is no version
    // to read. The line still decides: the valid one in fabricloader.log is not used instead.
    write_text(dir / "logs/latest.log", "Loading Minecraft  \u3000 \n");
    write_text(dir / "fabricloader.log", "Loading Minecraft 1.20 with Fabric Loader 0.1\n");
    EXPECT_EQ(detect_versions_from_logs(dir.path()), std::nullopt);

    // Bytes that are not valid UTF-8 do no harm. This log has no loading line at all, so the
    // search goes on to fabricloader.log, unlike in the case above.
    write_text(dir / "logs/latest.log", std::string("\xff\xfe bad\n"));
    EXPECT_EQ(detect_versions_from_logs(dir.path()), (LogVersions{"1.20", "0.1"}));

    // Only the first 200 lines are looked at.
    std::string late(200, '\n');
    write_text(dir / "fabricloader.log", late + "Loading Minecraft 1.19\n");
    EXPECT_EQ(detect_versions_from_logs(dir.path()), std::nullopt);
}

TEST(VersionFromName, LeadingVersionOnly) {
    // A version needs a dot, so "121" and "21w14a" give none. What follows matters too: a hyphen,
    // space or underscore ends the version, but a letter directly after the digits rejects the
    // whole name, as in "1.2a".
    std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"1.21.8-fabric", "1.21.8"}, {"1.21", "1.21"},         {"1.20.1 pvp", "1.20.1"}, {"1.2_x", "1.2"},
        {"Survival", std::nullopt},  {"21w14a", std::nullopt}, {"121", std::nullopt},    {"", std::nullopt},
        {"1.2a", std::nullopt}};
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(version_from_name(name), expected);
    }
}

TEST(SourceLauncher, EachLabelNamesItsLauncherAndAPackKindsLabelNone) {
    const std::pair<SourceLauncher, const char*> launchers[] = {
        {SourceLauncher::modrinth_app, "Modrinth App"},
        {SourceLauncher::prism, "Prism"},
        {SourceLauncher::curseforge, "CurseForge"},
        {SourceLauncher::lunar, "Lunar"},
        {SourceLauncher::feather, "Feather"},
        {SourceLauncher::minecraft, "Minecraft"},
        {SourceLauncher::folder, "Folder"},
    };
    for (const auto& [launcher, label] : launchers) {
        SCOPED_TRACE(label);
        // Checked in both directions, so a label that is changed on one side only fails here.
        EXPECT_EQ(source_launcher_label(launcher), label);
        EXPECT_EQ(source_launcher_named(label), launcher);
    }
    // A Lunar pack file is unpacked, not read as a Lunar profile.
    for (const char* other : {"Lunar pack", "Prism instance", "Game folder", "Instance", "lunar", ""}) {
        SCOPED_TRACE(other);
        // The whole label must match, including case: "lunar" is refused, and so is "Prism
        // instance", which merely begins with a launcher's label.
        EXPECT_EQ(source_launcher_named(other), std::nullopt);
    }
}

TEST(CountFilesRecursive, LinkedFoldersAreOneEntryAndCyclesEnd) {
    testing::TempDir dir;
    write_text(dir / "schematics/a/b/house.schem", "");
    write_text(dir / "schematics/top.schem", "");
    fs::create_directory_symlink(dir / "schematics", dir / "schematics/a/loop");
    // The two files plus the link "loop", counted as one entry. The link points back to the top
    // folder, so following it would go round in a circle.
    EXPECT_EQ(count_files_recursive(dir / "schematics"), 3u);
    // A missing folder counts as empty and is not an error.
    EXPECT_EQ(count_files_recursive(dir / "missing"), 0u);
}

TEST(InspectImport, PickedFolders) {
    testing::TempDir dir;
    write_text(dir / "file.txt", "");
    auto file = inspect_import(dir / "file.txt");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().text(), "Pick a folder.");

    fs::create_directories(dir / "empty");
    auto empty = inspect_import(dir / "empty");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), std::string(nothing_in_folder));

    // Loose jars are enough: the folder has no mods folder inside, and its own name becomes the
    // source's name.
    write_text(dir / "jars/a.jar", "");
    write_text(dir / "jars/b.jar", "");
    auto jars = inspect_import(dir / "jars");
    ASSERT_TRUE(jars);
    EXPECT_EQ(jars->launcher, "Folder");
    EXPECT_EQ(jars->name, "jars");
    EXPECT_EQ(jars->mods, 2u);

    write_text(dir / "game/shaderpacks/readme.txt", "");
    write_text(dir / "game/shaderpacks/a.zip", "");
    fs::create_directories(dir / "game/shaderpacks/b");
    write_text(dir / "game/resourcepacks/p.zip", "");
    fs::create_directories(dir / "game/resourcepacks/q");
    auto game = inspect_import(dir / "game");
    ASSERT_TRUE(game);
    // a.zip and the folder b count as packs, readme.txt does not. Resource packs may likewise be a
    // zip or a folder.
    EXPECT_EQ(game->shaderpacks, 2u);
    EXPECT_EQ(game->resourcepacks, 2u);
}

// A Prism or MultiMC instance folder as the player picks it: the game lives
// in its .minecraft folder, the versions in mmc-pack.json.
TEST(InspectImport, APrismOrMultiMcInstanceFolderIsReadThroughItsGameFolder) {
    testing::TempDir dir;
    // The game folder may have either name, with or without the dot, and both must give the same
    // result.
    for (std::string game : {".minecraft", "minecraft"}) {
        SCOPED_TRACE(game);
        fs::path instance = dir / ("Fabulously Optimized " + game);
        write_text(instance / "instance.cfg", "InstanceType=OneSix\nname=Fabulously Optimized\n");
        write_text(instance / "mmc-pack.json", R"({"components":[{"uid":"net.minecraft","version":"1.21.4"},
            {"uid":"net.fabricmc.fabric-loader","version":"0.16.10"}],"formatVersion":1})");
        write_text(instance / game / "mods/sodium.jar", "");
        write_text(instance / game / "options.txt", "");
        write_text(instance / game / "saves/World/level.dat", "");
        auto source = inspect_import(instance);
        ASSERT_TRUE(source) << source.error().text();
        EXPECT_EQ(source->launcher, "Folder");
        // The name comes from instance.cfg; the picked folder's own name has the game folder's
        // name added, so the two cannot be confused.
        EXPECT_EQ(source->name, "Fabulously Optimized");
        // The path is the game folder inside, not the folder that was picked.
        EXPECT_EQ(source->path, (instance / game).string());
        EXPECT_EQ(source->minecraft, "1.21.4");
        EXPECT_EQ(source->loader, "0.16.10");
        EXPECT_EQ(source->mods, 1u);
        EXPECT_EQ(source->worlds, std::vector<std::string>{"World"});
        EXPECT_TRUE(source->has_options);
    }
    // Without mmc-pack.json the game folder's log names the versions.
    fs::path old = dir / "MultiMC";
    write_text(old / "instance.cfg", "name=Old\n");
    write_text(old / ".minecraft/options.txt", "");
    // The log sits below .minecraft, not directly in the picked folder. Its loading text follows a
    // time and thread prefix, so it has to be found in the middle of a line.
    write_text(old / ".minecraft/logs/latest.log",
               "[12:00:00] [main/INFO]: Loading Minecraft 1.20.1 with Fabric Loader 0.14.21\n");
    auto from_log = inspect_import(old);
    ASSERT_TRUE(from_log) << from_log.error().text();
    EXPECT_EQ(from_log->minecraft, "1.20.1");
    EXPECT_EQ(from_log->loader, "0.14.21");
}

}  // namespace
}  // namespace corvanel
