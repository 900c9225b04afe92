#include "core/files/add_files.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <memory>
#include <utility>

#include "tests/core/content/jar_builder.hpp"
#include "tests/core/content/predicate_table.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

using Entries = std::vector<std::pair<std::string, std::string>>;

// A small archive; names ending in "/" are folder entries.
void make_zip(const fs::path& path, const Entries& entries) {
    fs::create_directories(path.parent_path());
    std::vector<std::unique_ptr<std::string>> contents;  // libzip reads them at close
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(archive, nullptr);
    for (const auto& [name, content] : entries) {
        if (name.ends_with("/")) {
            ASSERT_GE(zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_UTF_8), 0);
            continue;
        }
        auto* copy = new std::string(content);
        zip_source_t* source = zip_source_buffer(archive, copy->data(), copy->size(), 0);
        ASSERT_GE(zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8), 0);
        contents.emplace_back(copy);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

class AddFiles : public ::testing::Test {
protected:
    fs::path inst() const { return dir / "inst"; }
    fs::path drop(const std::string& name) const { return dir / "drop" / name; }
    AddedFile add(const fs::path& path, std::string_view minecraft = "1.21.1") {
        auto results = add_instance_files(inst(), minecraft, {path.string()});
        return results.at(0);
    }
    void SetUp() override { fs::create_directories(inst()); }
    TempDir dir;
};

std::string summary(const AddedFile& a) { return a.file + "|" + (a.ok ? "ok" : "no") + "|" + a.kind + "|" + a.message; }

TEST_F(AddFiles, EachKindGoesToItsFolder) {
    make_zip(drop("Sodium.JAR"), {{"fabric.mod.json", R"({"id":"sodium","name":"Sodium"})"}});
    make_zip(drop("broken.jar"), {{"fabric.mod.json", "{not json"}});
    make_zip(drop("both.jar"), {{"fabric.mod.json", R"({"id":"both"})"}, {"META-INF/mods.toml", ""}});
    make_zip(drop("shader.zip"), {{"shaders/", ""}, {"level.dat", ""}});
    make_zip(drop("pack.zip"), {{"pack.mcmeta", "{}"}, {"data/x", ""}, {"assets/y", ""}});
    fs::create_directories(drop("World"));
    write_text(drop("World") / "level.dat", "");
    write_text(drop("World") / "pack.mcmeta", "");
    write_text(drop("World") / "region" / "r.0.0.mca", "region");
    write_text(drop("Pack folder") / "pack.mcmeta", "{}");
    fs::create_directories(drop("Shader folder") / "shaders");
    write_text(drop("Other") / "level.dat", "");

    struct Case {
        fs::path path;
        std::string expected, lands;
    };
    const Case cases[] = {
        {drop("Sodium.JAR"), "Sodium.JAR|ok|mod|Added Sodium.", "mods/Sodium.JAR"},
        {drop("broken.jar"), "broken.jar|ok|mod|Added broken.jar.", "mods/broken.jar"},
        {drop("both.jar"), "both.jar|ok|mod|Added both.", "mods/both.jar"},
        {drop("shader.zip"), "shader.zip|ok|shader|Added as a shader pack. Shaders need Iris.",
         "shaderpacks/shader.zip"},
        {drop("pack.zip"), "pack.zip|ok|resourcepack|Added as a resource pack.", "resourcepacks/pack.zip"},
        {drop("World"), "World|ok|world|Added as a world.", "saves/World/region/r.0.0.mca"},
        {drop("Pack folder"), "Pack folder|ok|resourcepack|Added as a resource pack.", "resourcepacks/Pack folder"},
        {drop("Shader folder"), "Shader folder|ok|shader|Added as a shader pack.", "shaderpacks/Shader folder/shaders"},
        // A trailing "/" still names the folder.
        {drop("Other").string() + "//", "Other|ok|world|Added as a world.", "saves/Other/level.dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string());
        EXPECT_EQ(summary(add(c.path)), c.expected);
        EXPECT_TRUE(fs::exists(inst() / c.lands));
    }
    EXPECT_EQ(read_text(inst() / "saves" / "World" / "region" / "r.0.0.mca"), "region");
    // Nothing is left under a temporary name.
    for (const auto& entry : fs::recursive_directory_iterator(inst()))
        EXPECT_FALSE(entry.path().filename().string().ends_with(".part")) << entry.path();
}

TEST_F(AddFiles, RefusalsSayWhatToDoInstead) {
    make_zip(drop("forge.jar"), {{"META-INF/mods.toml", ""}});
    make_zip(drop("neo.jar"), {{"META-INF/neoforge.mods.toml", ""}});
    make_zip(drop("quilt.jar"), {{"quilt.mod.json", "{}"}});
    write_text(drop("notes.jar"), "plain text");
    make_zip(drop("world.zip"), {{"world/level.dat", ""}});
    make_zip(drop("sub.zip"), {{"sub/pack.mcmeta", ""}});
    make_zip(drop("datapack.zip"), {{"pack.mcmeta", ""}, {"data/x", ""}});
    write_text(drop("broken.zip"), "not a zip");
    write_text(drop("a.b"), "");
    write_text(drop("sodium.jar.disabled"), "");
    write_text(drop(".mrpack"), "");
    write_text(drop("pack.MRPACK"), "");
    fs::create_directories(drop("folder") / "level.dat");
    ASSERT_EQ(::mkfifo(drop("pipe.jar").c_str(), 0644), 0);

    const std::string unsupported = "Unsupported file. Add .jar mods, .zip resource or shader packs, or world folders.";
    const std::string modpack = "This is a modpack. Use New instance \u2192 Modpack file to install it.";
    const std::pair<std::string, std::string> cases[] = {
        {"forge.jar", "This is a Forge or NeoForge mod. This instance uses Fabric."},
        {"neo.jar", "This is a Forge or NeoForge mod. This instance uses Fabric."},
        {"quilt.jar", "This is a Quilt-only mod. This instance uses Fabric."},
        {"notes.jar", "Not a Fabric mod: the jar has no fabric.mod.json."},
        {"world.zip", "This is a zipped world. Unzip it, then add the world folder."},
        {"sub.zip", "This zip is not a resource pack or shader pack (no pack.mcmeta or shaders folder)."},
        {"datapack.zip",
         "This is a data pack. Data packs go inside a world: add it from the world's folder or when creating a world."},
        {"broken.zip", "Not a zip archive"},
        {"a.b", unsupported},
        {"sodium.jar.disabled", unsupported},
        {".mrpack", modpack},
        {"pack.MRPACK", modpack},
        {"folder", "This folder is not a world, resource pack or shader pack."},
        {"pipe.jar", unsupported},
        {"gone.jar", "cannot read gone.jar"},
    };
    for (const auto& [name, message] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(summary(add(drop(name))), name + "|no||" + message);
    }
    EXPECT_EQ(summary(add("/")), "|no||bad file name: ");
    EXPECT_EQ(summary(add("//")), "|no||bad file name: ");
    EXPECT_EQ(summary(add(drop("x") / "..")), "|no||bad file name: ");
    EXPECT_EQ(summary(add(drop("gone.jar").string() + "/")), "gone.jar|no||cannot read gone.jar");
    EXPECT_FALSE(fs::exists(inst() / "mods"));
    EXPECT_FALSE(fs::exists(inst() / "resourcepacks"));
}

// "~" keeps the minor version, "^" the major one, as Fabric Loader reads them.
TEST_F(AddFiles, TildeAndCaretRangesWarnAsFabricRefuses) {
    make_zip(drop("tilde.jar"), {{"fabric.mod.json", R"({"name":"Tilde","depends":{"minecraft":"~1.19.4"}})"}});
    make_zip(drop("caret.jar"), {{"fabric.mod.json", R"({"name":"Caret","depends":{"minecraft":"^1.21"}})"}});
    auto results = add_instance_files(inst(), "1.21.4", {drop("tilde.jar").string(), drop("caret.jar").string()});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(summary(results[0]),
              "tilde.jar|ok|mod|Added Tilde, but it says it is for Minecraft ~1.19.4 and this instance is 1.21.4. It "
              "may not load.");
    EXPECT_EQ(summary(results[1]), "caret.jar|ok|mod|Added Caret.");
}

// Adding a mod warns exactly when Fabric Loader would refuse it on the
// instance's game, for every row of the table.
TEST_F(AddFiles, WarnsExactlyWhenFabricLoaderRefuses) {
    const auto& table = testing::predicate_table();
    for (std::size_t i = 0; i < table.minecraft.size(); ++i) {
        const auto& row = table.minecraft[i];
        std::string name = "row-" + std::to_string(i) + ".jar";
        nlohmann::json mod_json = {{"id", "row"}, {"name", "Row"}, {"depends", {{"minecraft", row.depends}}}};
        make_zip(drop(name), {{"fabric.mod.json", mod_json.dump()}});
        auto added = add(drop(name), row.game);
        ASSERT_TRUE(added.ok) << row.label();
        EXPECT_EQ(added.message != "Added Row.", !row.loads) << row.label() << ": " << added.message;
    }
}

// A fabric.mod.json is read as Fabric Loader reads it, and one that is there
// but cannot be read is refused as damaged, not as missing.
TEST_F(AddFiles, FabricModJsonIsReadAsFabricLoaderReadsIt) {
    make_zip(drop("bubbles.jar"),
             {{"fabric.mod.json",
               "{\"id\":\"make_bubbles_pop\",\"name\":\"Make Bubbles Pop\",\"description\":\"Bubbles pop\nat the "
               "top\",\"depends\":{\"minecraft\":\">=1.19.4 <1.20\"}}"}});
    make_zip(drop("commented.jar"), {{"fabric.mod.json", "{// a comment\n\"name\":\"C\"}"}});
    testing::write_damaged_mod_jar(drop("damaged.jar"));
    EXPECT_EQ(summary(add(drop("bubbles.jar"))),
              "bubbles.jar|ok|mod|Added Make Bubbles Pop, but it says it is for Minecraft >=1.19.4 <1.20 and this "
              "instance is 1.21.1. It may not load.");
    EXPECT_EQ(summary(add(drop("commented.jar"))), "commented.jar|ok|mod|Added commented.jar.");
    EXPECT_EQ(summary(add(drop("damaged.jar"))),
              "damaged.jar|no||fabric.mod.json could not be read: the jar may be damaged. Download the mod again.");
    EXPECT_FALSE(fs::exists(inst() / "mods" / "damaged.jar"));
}

TEST_F(AddFiles, VersionWarningAndNoOverwrite) {
    make_zip(drop("old.jar"), {{"fabric.mod.json", R"({"id":"old","depends":{"minecraft":["1.20","1.20.1",3]}})"}});
    make_zip(drop("fits.jar"), {{"fabric.mod.json", R"({"name":"Fits","depends":{"minecraft":">=1.21"}})"}});
    auto results = add_instance_files(
        inst(), "1.21",
        {drop("old.jar").string(), drop("gone.jar").string(), drop("fits.jar").string(), drop("old.jar").string()});
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(summary(results[0]),
              "old.jar|ok|mod|Added old, but it says it is for Minecraft 1.20 or 1.20.1 and this instance is 1.21. It "
              "may not load.");
    EXPECT_EQ(summary(results[1]), "gone.jar|no||cannot read gone.jar");
    EXPECT_EQ(summary(results[2]), "fits.jar|ok|mod|Added Fits.");
    EXPECT_EQ(summary(results[3]), "old.jar|no|mod|old.jar is already in mods.");

    // Whatever sits at the destination stays, a dangling link included.
    fs::create_directories(inst() / "resourcepacks");
    fs::create_symlink(dir / "nowhere", inst() / "resourcepacks" / "p.zip");
    make_zip(drop("p.zip"), {{"pack.mcmeta", "{}"}});
    EXPECT_EQ(summary(add(drop("p.zip"))), "p.zip|no|resourcepack|p.zip is already in resourcepacks.");
    EXPECT_TRUE(fs::is_symlink(inst() / "resourcepacks" / "p.zip"));
}

TEST_F(AddFiles, DescriptionRules) {
    using nlohmann::json;
    EXPECT_EQ(minecraft_dependency(json::parse(R"({"depends":{"minecraft":"~1.20"}})")), "~1.20");
    EXPECT_EQ(minecraft_dependency(json::parse(R"({"depends":{"minecraft":[1,2]}})")), "");
    EXPECT_FALSE(minecraft_dependency(json::parse(R"({"depends":{"minecraft":5}})")));
    EXPECT_FALSE(minecraft_dependency(json::parse(R"({"depends":[]})")));
    EXPECT_FALSE(minecraft_dependency(json::parse(R"([1])")));

    // A description over 1 MiB is not read: the jar is added under its file name.
    std::string huge = R"({"name":"Huge","depends":{"minecraft":"1.0"},"pad":")" + std::string(1 << 20, 'x') + "\"}";
    make_zip(drop("huge.jar"), {{"fabric.mod.json", huge}});
    EXPECT_EQ(summary(add(drop("huge.jar"))), "huge.jar|ok|mod|Added huge.jar.");
}

}  // namespace
}  // namespace corvanel
