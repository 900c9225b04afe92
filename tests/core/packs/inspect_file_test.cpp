#include "core/packs/inspect_file.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::ZipEntries;

class InspectFile : public ::testing::Test {
protected:
    testing::TempDir dir;
    InspectFileOptions options{"cf.example"};

    Result<ImportSource> inspect(const std::string& file, const ZipEntries& entries) {
        testing::write_zip(dir / file, entries);
        return inspect_file((dir / file).string(), options);
    }
};

TEST_F(InspectFile, ModrinthPackCountsIndexFilesAndWarnsWithoutFabric) {
    std::string index = R"({"name":"Cozy","dependencies":{"minecraft":"1.21.1"},"files":[
        {"path":"mods/a.jar"},{"path":"mods/b.jar"},{"path":"mods/c.jar"},
        {"path":"resourcepacks/r.zip"},{"path":"resourcepacks/s.zip"},{"path":5},"x",
        {"path":"shaderpacks/Complementary.zip"},{"path":"shaderpacks/Complementary.zip.txt"}]})";
    ZipEntries entries = {{"modrinth.index.json", index}, {"overrides/resourcepacks/t.zip", "p"}};
    for (auto jar : {"a", "b", "c", "d"}) entries.push_back({std::string("overrides/mods/") + jar + ".jar", "j"});
    auto source = inspect("cozy.mrpack", entries);
    ASSERT_TRUE(source) << source.error().text();
    EXPECT_EQ(source->launcher, "Modrinth pack");
    EXPECT_EQ(source->name, "Cozy");
    EXPECT_EQ(source->minecraft, "1.21.1");
    EXPECT_EQ(source->loader, std::nullopt);
    EXPECT_EQ(source->mods, 7u);
    EXPECT_EQ(source->resourcepacks, 3u) << "the index's packs are downloaded too";
    EXPECT_EQ(source->shaderpacks, 1u);
    EXPECT_EQ(source->notes, std::vector<std::string>{"This modpack is not for Fabric; its mods will not run here."});
}

TEST_F(InspectFile, CurseForgeLoaderAndDownloadNotesInOrder) {
    std::string files = "[";
    for (int i = 0; i < 12; ++i) files += std::string(i ? "," : "") + "{}";
    files += "]";
    auto forge =
        inspect("a.zip", {{"manifest.json", R"({"manifestType":"minecraftModpack","name":"Big",)"
                                            R"("minecraft":{"version":"1.20.1","modLoaders":[{"id":"forge-47.2.0"}]},)"
                                            R"("files":)" +
                                                files + "}"}});
    ASSERT_TRUE(forge) << forge.error().text();
    EXPECT_EQ(forge->launcher, "CurseForge pack");
    EXPECT_EQ(forge->loader, std::nullopt);
    ASSERT_EQ(forge->notes.size(), 2u);
    EXPECT_EQ(forge->notes[0],
              "This modpack uses forge-47.2.0; its mods do not run on Fabric and are skipped. Packs, worlds and "
              "settings still come across.");
    EXPECT_EQ(forge->notes[1],
              "12 mods in this pack are CurseForge downloads. CurseForge only lets apps it approves download them, so "
              "they are listed after the import for you to add from cf.example or Browse.");

    auto fabric = inspect(
        "b.zip", {{"manifest.json", R"({"minecraftModpack":1,"minecraft":{"modLoaders":[{"id":"fabric-0.15.11"}]}})"}});
    ASSERT_TRUE(fabric);
    EXPECT_EQ(fabric->loader, "0.15.11");
    EXPECT_TRUE(fabric->notes.empty());
    EXPECT_EQ(fabric->name, "b");
}

TEST_F(InspectFile, PrismExportReadsComponentsAndName) {
    auto source =
        inspect("export.zip", {
                                  {"T/mmc-pack.json", R"({"components":[{"uid":"net.minecraft","version":"1.21.4"},
            {"uid":"net.fabricmc.fabric-loader","version":"0.16.9"}]})"},
                                  {"T/instance.cfg", "InstanceType=OneSix\r\nname=My Pack\r\n"},
                                  {"T/.minecraft/mods/a.jar", "j"},
                                  {"T/.minecraft/options.txt", "fov:1"},
                              });
    ASSERT_TRUE(source) << source.error().text();
    EXPECT_EQ(source->launcher, "Prism instance");
    EXPECT_EQ(source->name, "My Pack");
    EXPECT_EQ(source->minecraft, "1.21.4");
    EXPECT_EQ(source->loader, "0.16.9");
    EXPECT_EQ(source->mods, 1u);
    EXPECT_TRUE(source->has_options);
}

TEST_F(InspectFile, LunarNotesCountSwitchedOffAndUnpackedLibraries) {
    auto source = inspect("l.zip", {{"metadata.json", R"({"name":"Pvp","gameVersion":"1.8.9","loaders":["forge"]})"},
                                    {"overrides/mods/a.jar.disabled", ""},
                                    {"overrides/mods/x/b.jar.disabled", ""},
                                    {"overrides/mods/dependencies/lib.jar", ""}});
    ASSERT_TRUE(source);
    EXPECT_EQ(source->name, "Pvp");
    EXPECT_EQ(source->minecraft, "1.8.9");
    ASSERT_EQ(source->notes.size(), 4u);
    EXPECT_EQ(source->notes[1], "2 of its mods are switched off in Lunar; they come across switched off.");
    EXPECT_EQ(source->notes[2].substr(0, 18), "1 library files Lu");
}

TEST_F(InspectFile, GameFolderZipCountsAndRefusals) {
    auto game = inspect("g.zip", {{"saves\\b\\level.dat", ""},
                                  {"saves/A/level.dat", ""},
                                  {"saves/C/region/r.mca", ""},
                                  {"schematics/x/y/house.schem", ""},
                                  {"schematics/x/", ""},
                                  {"config/sodium.json", "{}"},
                                  {"shaderpacks/s.zip", ""},
                                  {"shaderpacks/s.zip.txt", ""}});
    ASSERT_TRUE(game) << game.error().text();
    EXPECT_EQ(game->worlds, (std::vector<std::string>{"A", "b"}));
    EXPECT_EQ(game->schematics, 1u);
    EXPECT_EQ(game->shaderpacks, 1u);
    EXPECT_TRUE(game->has_config);

    for (const ZipEntries& nothing : {ZipEntries{{"servers.dat", ""}}, ZipEntries{{"mods/a.jar", ""}}}) {
        auto refused = inspect("n.zip", nothing);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().text(), "Nothing to import in this zip: no mods, packs, worlds or options.txt.");
    }
    auto options_only = inspect("o.zip", {{"options.txt", "x"}});
    ASSERT_TRUE(options_only);
    EXPECT_EQ(options_only->mods + options_only->resourcepacks + options_only->shaderpacks, 0u);
}

TEST_F(InspectFile, OversizedDescriptionCountsAsUnreadable) {
    options.text_limit = 64;
    std::string index =
        R"({"name":"Huge","dependencies":{"fabric-loader":"0.16.0"},"pad":")" + std::string(100, 'x') + "\"}";
    auto source = inspect("huge.mrpack", {{"modrinth.index.json", index}});
    ASSERT_TRUE(source);
    EXPECT_EQ(source->name, "huge");
    EXPECT_EQ(source->loader, std::nullopt);
}

TEST_F(InspectFile, FilesThatCannotBeInspected) {
    testing::write_text(dir / "not-a-zip.mrpack", "just text");
    auto not_zip = inspect_file((dir / "not-a-zip.mrpack").string(), options);
    ASSERT_FALSE(not_zip);
    EXPECT_EQ(not_zip.error().outermost(), "This is not a pack file (.mrpack, .zip or .corvanelpack)");

    auto missing = inspect_file((dir / "missing.zip").string(), options);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().outermost(), "open the file");

    // Cut at the NUL, the path would name the real archive.
    testing::write_zip(dir / "real.zip", {{"options.txt", ""}});
    auto with_nul = inspect_file((dir / "real.zip").string() + std::string("\0.txt", 5), options);
    ASSERT_FALSE(with_nul);
    EXPECT_EQ(with_nul.error().outermost(), "open the file");
}

TEST(ImportSourceJson, FourteenKeysCompactWithNulls) {
    ImportSource source{"Folder", "x", "/p", std::nullopt, "0.16", 1, 2, 3, {"w"}, true, false, true, 4, {"n"}, {}};
    EXPECT_EQ(*write_import_source_json(source),
              R"({"launcher":"Folder","name":"x","path":"/p","minecraft":null,"loader":"0.16","mods":1,)"
              R"("resourcepacks":2,"shaderpacks":3,"worlds":["w"],"has_options":true,"has_servers":false,)"
              R"("has_config":true,"schematics":4,"notes":["n"]})");
}

TEST(MmcComponents, FirstMatchingObjectDecides) {
    Json components =
        Json::parse(R"([1,{"uid":5},{"uid":"a","version":7},{"uid":"a","version":"2"},{"uid":"b","version":"3"}])");
    EXPECT_EQ(mmc_component_version(components, "a"), std::nullopt);
    EXPECT_EQ(mmc_component_version(components, "b"), "3");
    EXPECT_EQ(instance_cfg_name("a=1\nname=\r\nname=late"), "");
    EXPECT_EQ(instance_cfg_name(" name=x"), std::nullopt);
}

}  // namespace
}  // namespace corvanel
