/*
 * Checks how a list of archive entry names becomes a pack format plus the prefix under which the
 * game's files lie, and how entries below such a prefix are counted or read as worlds. The archive
 * cases open no zip: they work on plain name lists, with a map supplying the entry texts.
 * Detection yields a prefix that is empty or ends in a slash, the same form the counting and world
 * checks take as an argument. The folder predicates at the end run on real files in a temporary
 * directory.
 */
#include "core/packs/pack_kind.hpp"

#include <gtest/gtest.h>

#include <map>

#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using Names = std::vector<std::string>;

// Entry texts as the archive would give them; a name missing here cannot be read.
PackKind detect(const Names& names, const std::map<std::string, std::string>& texts = {}) {
    return detect_pack_kind(
        [&](const std::string& name) -> std::optional<std::string> {
            auto it = texts.find(name);
            if (it == texts.end()) return std::nullopt;
            return it->second;
        },
        names);
}

// The first matching rule decides, whatever the order of the entries: modrinth.index.json wins
// although manifest.json is listed before it. A metadata.json or manifest.json that is unreadable
// or lacks the expected content does not end the search, so later rules still get their turn.
TEST(DetectPackKind, RulesApplyInOrder) {
    struct Case {
        const char* what;
        Names names;
        std::map<std::string, std::string> texts;
        PackKind expected;
    };
    const std::string curse = R"({"manifestType":"minecraftModpack"})";
    const std::string lunar = R"({"gameVersion":"1.21"})";
    // Prefixes worked through: MyPack/mmc-pack.json with an entry below MyPack/.minecraft/ gives
    // that folder, and without one gives MyPack/minecraft/, though no entry lies there. At
    // a/b/mmc-pack.json the marker is too deep to count, so the shared top folder a/ becomes the
    // prefix of a plain game folder.
    std::vector<Case> cases = {
        {"mrpack over CurseForge",
         {"manifest.json", "modrinth.index.json"},
         {{"manifest.json", curse}},
         {"overrides/", PackFormat::modrinth}},
        {"Lunar over own pack",
         {"corvanel-pack.json", "metadata.json"},
         {{"metadata.json", lunar}},
         {"overrides/", PackFormat::lunar}},
        {"metadata without the quoted key",
         {"metadata.json", "manifest.json"},
         {{"metadata.json", "{gameVersion: 1}"}, {"manifest.json", curse}},
         {"overrides/", PackFormat::curseforge}},
        {"unreadable metadata", {"metadata.json", "corvanel-pack.json"}, {}, {"", PackFormat::corvanel}},
        {"manifest of another format",
         {"manifest.json", "a/b"},
         {{"manifest.json", "{}"}},
         {"", PackFormat::game_folder}},
        {"Prism with .minecraft",
         {"MyPack/mmc-pack.json", "MyPack/.minecraft/options.txt"},
         {},
         {"MyPack/.minecraft/", PackFormat::prism}},
        {"Prism without entries below",
         {"MyPack/mmc-pack.json", "MyPack/instance.cfg"},
         {},
         {"MyPack/minecraft/", PackFormat::prism}},
        {"Prism at the root", {"mmc-pack.json", ".minecraft/mods/a.jar"}, {}, {".minecraft/", PackFormat::prism}},
        {"mmc-pack two deep", {"a/b/mmc-pack.json", "a/b/c"}, {}, {"a/", PackFormat::game_folder}},
        {"single top folder",
         {"World/", "World/level.dat", "World/region/r.mca"},
         {},
         {"World/", PackFormat::game_folder}},
        {"one entry outside", {"top/a", "other"}, {}, {"", PackFormat::game_folder}},
        {"no entries", {}, {}, {"", PackFormat::game_folder}},
        // A prefix is joined to the unpack folder: it must never climb out of it.
        {"Prism below ..", {"../mmc-pack.json", "../.minecraft/x"}, {}, {"", PackFormat::game_folder}},
        {"Prism below /", {"/mmc-pack.json", "/.minecraft/x"}, {}, {"", PackFormat::game_folder}},
        {"Prism below .", {"./mmc-pack.json"}, {}, {"", PackFormat::game_folder}},
        {"top folder ..", {"../a", "../b"}, {}, {"", PackFormat::game_folder}},
        {"leading slash", {"/etc/a", "/etc/b"}, {}, {"", PackFormat::game_folder}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(detect(c.names, c.texts), c.expected);
    }
}

TEST(CountZipFolderFiles, CountsOnlyDirectFilesThatPass) {
    // Each folder mixes entries that count with near misses: the folder's own entry, a file one
    // level deeper, a parent folder in another case and a wrong extension.
    Names names = {"mods/",          "mods/a.jar",       "mods/b.jar.disabled",         "mods/sub/c.jar",
                   "Mods/d.jar",     "mods/readme.md",   "shaderpacks/x.zip",           "shaderpacks/x.zip.txt",
                   "shaderpacks/a/", "resourcepacks/p/", "resourcepacks/p/pack.mcmeta", "resourcepacks/q.zip"};
    // a.jar and b.jar.disabled make 2, so a disabled mod still counts.
    EXPECT_EQ(count_zip_folder_files(names, "", "mods", is_mod_jar_name), 2u);
    EXPECT_EQ(count_zip_folder_files(names, "", "shaderpacks", is_shader_pack_name), 1u);
    // Any name passes here, so only depth and kind filter: q.zip counts, while the folder p/ and
    // the file inside it do not.
    EXPECT_EQ(count_zip_folder_files(names, "", "resourcepacks", is_any_name), 1u);
    EXPECT_EQ(count_zip_folder_files(names, "x/", "mods", is_mod_jar_name), 0u);
}

// The entry has to be the prefix, then saves/, one non-empty folder name and level.dat, with
// nothing between or missing. The prefix is not optional: with p/ given, an entry starting at
// saves/ names no world.
TEST(ZipWorldName, OnlyALevelDatDirectlyInAWorld) {
    EXPECT_EQ(zip_world_name("", "saves/World/level.dat"), "World");
    EXPECT_EQ(zip_world_name("p/", "p/saves/My World/level.dat"), "My World");
    EXPECT_EQ(zip_world_name("", "saves/World/region/level.dat"), std::nullopt);
    EXPECT_EQ(zip_world_name("", "saves//level.dat"), std::nullopt);
    EXPECT_EQ(zip_world_name("", "saves/level.dat"), std::nullopt);
    EXPECT_EQ(zip_world_name("p/", "saves/World/level.dat"), std::nullopt);
}

TEST(FolderPredicates, FabricFolderAndLevelDat) {
    testing::TempDir dir;
    fs::create_directories(dir / "fabric-1.21");
    // Exists as a real folder, so its refusal below can only come from the case of its name.
    fs::create_directories(dir / "Fabric-1.21");
    testing::write_text(dir / "fabric-file", "");
    EXPECT_TRUE(is_fabric_folder(dir / "fabric-1.21"));
    // Appending an empty part leaves a trailing slash, and filename() of such a path is empty; the
    // predicate must still find the folder's name.
    EXPECT_TRUE(is_fabric_folder(dir.path() / "fabric-1.21" / ""));
    EXPECT_FALSE(is_fabric_folder(dir / "Fabric-1.21"));
    EXPECT_FALSE(is_fabric_folder(dir / "fabric-file"));
    EXPECT_FALSE(is_fabric_folder(dir / "fabric-missing"));

    testing::write_text(dir / "saves" / "A" / "level.dat", "x");
    // A folder called level.dat: the check needs a file there, not just something of that name.
    fs::create_directories(dir / "saves" / "B" / "level.dat");
    EXPECT_TRUE(has_level_dat(dir / "saves", "A"));
    EXPECT_FALSE(has_level_dat(dir / "saves", "B"));
    EXPECT_FALSE(has_level_dat(dir / "saves", "C"));
}

}  // namespace
}  // namespace corvanel
