#include "core/options/presets.hpp"

#include <gtest/gtest.h>

#include "core/instances/synced.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

TEST(OptionsFile, ReadsLinesAsTheyAreAndWritesThemBack) {
    TempDir dir;
    write_text(dir / "options.txt", "a:1\r\n\r\nno colon\r\nx:b:c\r\n:x\r\nkey:\r\n k : v \r\nb:2");
    auto options = read_options_file(dir / "options.txt");
    ASSERT_TRUE(options) << options.error().text();
    EXPECT_EQ(*options, (OptionsFile{{"a", "1"}, {"x", "b:c"}, {"", "x"}, {"key", ""}, {" k ", " v "}, {"b", "2"}}));
    ASSERT_TRUE(write_options_file(dir / "options.txt", *options));
    EXPECT_EQ(read_text(dir / "options.txt"), "a:1\nx:b:c\n:x\nkey:\n k : v \nb:2\n");
    EXPECT_EQ(parse_options_text("last:\r"), (OptionsFile{{"last", "\r"}}));
    EXPECT_EQ(render_options_text({}), "");

    OptionsFile twice{{"maxFps", "60"}, {"maxFps", "60"}};
    set_option(twice, "maxFps", "120");
    set_option(twice, "fov", "0.5");
    EXPECT_EQ(twice, (OptionsFile{{"maxFps", "120"}, {"maxFps", "60"}, {"fov", "0.5"}}));

    auto missing = read_options_file(dir / "none.txt");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().outermost(), "read " + (dir / "none.txt").string());
    write_text(dir / "bad.txt", "a:\xff\n");
    EXPECT_FALSE(read_options_file(dir / "bad.txt"));
}

TEST(OptionsFile, LabelsAndDisplayTexts) {
    EXPECT_EQ(format_option_value("renderClouds", "\"fast\""), "Fast");
    EXPECT_EQ(format_option_value("renderClouds", "true"), "Fancy");
    EXPECT_EQ(format_option_value("maxFps", "260"), "Unlimited");
    EXPECT_EQ(format_option_value("maxFps", "120"), "120 FPS");
    EXPECT_EQ(format_option_value("renderDistance", ""), " chunks");
    EXPECT_EQ(format_option_value("particles", "2"), "Minimal");
    EXPECT_EQ(format_option_value("ao", "TRUE"), "Off");
    EXPECT_EQ(format_option_value("unknownKey", "\"x\""), "x");
    EXPECT_EQ(option_label("unknownKey"), "unknownKey");
    EXPECT_EQ(option_label("fov"), "FOV (raw value)");
}

TEST(OptionsFile, WindowModeKeysFollowTheVersionNumbering) {
    struct Case {
        std::string mode, version, expected;
    };
    const Case cases[] = {
        {"borderless", "1.20.1", "fullscreen:true\n"},
        {"borderless", "26.1", "fullscreen:true\nexclusiveFullscreen:false\n"},
        {"fullscreen", "1", "fullscreen:true\nexclusiveFullscreen:true\n"},
        {"windowed", "26.1", "fullscreen:false\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode + " " + c.version);
        TempDir dir;
        ASSERT_TRUE(set_window_mode_options(dir.path(), c.mode, c.version));
        EXPECT_EQ(read_text(dir / "options.txt"), c.expected);
    }
}

TEST(Presets, ApplyWritesTheRowsAndDetectFindsThemUntilAnEdit) {
    TempDir dir;
    write_text(dir / "options.txt", "renderDistance:32\nmaxFps:120\n");
    auto result = apply_graphics_preset(dir.path(), "balanced");
    ASSERT_TRUE(result) << result.error().text();
    std::string text = read_text(dir / "options.txt");
    EXPECT_EQ(text,
              "renderDistance:12\nmaxFps:120\ngraphicsPreset:\"custom\"\nsimulationDistance:10\nparticles:1\n"
              "renderClouds:\"fast\"\nentityShadows:true\nbiomeBlendRadius:2\nmipmapLevels:4\ncutoutLeaves:true\n"
              "improvedTransparency:false\nweatherRadius:10\nao:true\nvignette:true\n");
    EXPECT_EQ(result->applied.size(), 12u);
    EXPECT_EQ(result->skipped.back().second, "Sodium is not installed in this instance");
    EXPECT_EQ(detect_preset(dir.path()), "balanced");

    for (std::string name : {"lowend", "competitive", "pretty"}) {
        ASSERT_TRUE(apply_graphics_preset(dir.path(), name));
        EXPECT_EQ(detect_preset(dir.path()), name);
    }
    auto pretty = *apply_graphics_preset(dir.path(), "pretty");
    EXPECT_EQ(pretty.applied[3], (std::pair<std::string, std::string>{"Clouds", "Fancy"}));
    EXPECT_EQ(pretty.applied[4], (std::pair<std::string, std::string>{"Cloud distance", "192 chunks"}));
    const std::string head = R"({"preset":"pretty","applied":[["Render distance","20 chunks"],)";
    EXPECT_EQ(preset_result_json(pretty).dump().substr(0, head.size()), head);

    // An in-game edit loses the match; putting the value back finds it again.
    auto options = *read_options_file(dir / "options.txt");
    set_option(options, "renderDistance", "16");
    ASSERT_TRUE(write_options_file(dir / "options.txt", options));
    EXPECT_FALSE(detect_preset(dir.path()));
    set_option(options, "renderDistance", "20");
    options.emplace_back("renderDistance", "21");  // the later line wins
    ASSERT_TRUE(write_options_file(dir / "options.txt", options));
    EXPECT_FALSE(detect_preset(dir.path()));

    std::string before = read_text(dir / "options.txt");
    auto unknown = apply_graphics_preset(dir.path(), "ultra");
    ASSERT_FALSE(unknown);
    EXPECT_EQ(unknown.error().text(), "unknown preset ultra");
    EXPECT_EQ(read_text(dir / "options.txt"), before);
    EXPECT_FALSE(detect_preset(dir / "nowhere"));
}

TEST(Presets, SodiumOptionsAreMergedWhenSodiumIsInstalled) {
    TempDir dir;
    write_text(dir / "mods" / "Sodium-Fabric-0.6.0.jar", "");
    write_text(dir / "config" / "sodium-options.json", R"({"quality":{"other":1},"performance":5,"zz":true})");
    auto result = apply_graphics_preset(dir.path(), "pretty");
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->skipped.size(), 1u);
    EXPECT_EQ(result->applied[13], (std::pair<std::string, std::string>{"Sodium: use entity culling", "On"}));
    EXPECT_EQ(read_text(dir / "config" / "sodium-options.json"),
              "{\n  \"performance\": {\n    \"animate_only_visible_textures\": true,\n"
              "    \"use_block_face_culling\": true,\n    \"use_entity_culling\": true,\n"
              "    \"use_fog_occlusion\": true\n  },\n  \"quality\": {\n    \"improved_fluid_shaping\": true,\n"
              "    \"other\": 1\n  },\n  \"zz\": true\n}");

    write_text(dir / "config" / "sodium-options.json", R"({"quality":{},})");
    ASSERT_TRUE(apply_graphics_preset(dir.path(), "lowend"));
    EXPECT_EQ(read_text(dir / "config" / "sodium-options.json").find("zz"), std::string::npos);

    TempDir disabled;
    write_text(disabled / "mods" / "sodium-fabric-0.6.0.jar.disabled", "");
    EXPECT_EQ(apply_graphics_preset(disabled.path(), "lowend")->skipped.size(), 2u);
}

TEST(Presets, ASodiumFileNestedTooDeeplyIsLeftAsItIs) {
    // Levels counted as the strict reader counts them: 127 are read, 128 are not.
    auto nested = [](int levels) {
        return R"({"zz":)" + std::string(std::size_t(levels - 1), '[') + std::string(std::size_t(levels - 1), ']') +
               "}";
    };
    TempDir dir;
    write_text(dir / "mods" / "sodium-fabric-0.6.0.jar", "");
    fs::path file = dir / "config" / "sodium-options.json";

    write_text(file, nested(127));
    auto edited = apply_graphics_preset(dir.path(), "lowend");
    ASSERT_TRUE(edited) << edited.error().text();
    EXPECT_EQ(edited->skipped.size(), 1u);
    EXPECT_NE(read_text(file), nested(127));

    // Far past the bound too: nothing deeper than it is ever built or written.
    for (int levels : {128, 10'000}) {
        SCOPED_TRACE(levels);
        write_text(file, nested(levels));
        auto result = apply_graphics_preset(dir.path(), "lowend");
        ASSERT_TRUE(result) << result.error().text();
        for (const auto& [label, value] : result->applied) EXPECT_FALSE(label.starts_with("Sodium")) << label;
        ASSERT_EQ(result->skipped.size(), 2u);
        EXPECT_EQ(result->skipped[1], (std::pair<std::string, std::string>{
                                          "Sodium options", "sodium-options.json is nested too deeply to edit"}));
        EXPECT_EQ(read_text(file), nested(levels));
    }
}

TEST(SyncedSettings, EnableSeedsOrBacksUpAndPullPushCopy) {
    TempDir data, a, b;
    write_text(a / "options.txt", "fov:1\n");
    write_text(b / "options.txt", "fov:2\n");

    // The first instance seeds the shared copy; no backup.
    ASSERT_TRUE(enable_synced_setting(data.path(), a.path(), "options"));
    EXPECT_EQ(read_text(data / "synced" / "options.txt"), "fov:1\n");
    EXPECT_FALSE(fs::exists(a / ".backups"));

    // The second keeps a backup of its own file, which the next pull replaces.
    ASSERT_TRUE(enable_synced_setting(data.path(), b.path(), "options"));
    ASSERT_TRUE(fs::exists(b / ".backups"));
    auto backup = fs::directory_iterator(b / ".backups")->path();
    EXPECT_EQ(backup.filename().string().substr(0, 5), "sync-");
    EXPECT_EQ(read_text(backup / "options.txt"), "fov:2\n");
    EXPECT_EQ(read_text(b / "options.txt"), "fov:2\n");
    ASSERT_TRUE(pull_synced_settings(data.path(), b.path(), {"options", "servers"}));
    EXPECT_EQ(read_text(b / "options.txt"), "fov:1\n");
    EXPECT_FALSE(fs::exists(b / "options.sync.part"));

    write_text(b / "options.txt", "fov:3\n");
    ASSERT_TRUE(push_synced_settings(data.path(), b.path(), {"options"}));
    EXPECT_EQ(read_text(data / "synced" / "options.txt"), "fov:3\n");

    auto wrong = pull_synced_settings(data.path(), b.path(), {"Options"});
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().text(), "unknown synced setting \"Options\"");
}

TEST(SyncedSettings, FoldersGainNewAndResizedFilesAndLoseNothing) {
    TempDir data, inst;
    write_text(inst / "resourcepacks" / "a.zip", "aaaa");
    write_text(inst / "resourcepacks" / "sub" / "x.txt", "x");
    ASSERT_TRUE(enable_synced_setting(data.path(), inst.path(), "resourcepacks"));
    EXPECT_EQ(read_text(data / "synced" / "resourcepacks" / "a.zip"), "aaaa");
    EXPECT_EQ(read_text(data / "synced" / "resourcepacks" / "sub" / "x.txt"), "x");

    write_text(inst / "resourcepacks" / "a.zip", "bbbb");  // same size: not copied
    write_text(inst / "resourcepacks" / "b.zip", "new");
    fs::remove(data / "synced" / "resourcepacks" / "sub" / "x.txt");
    ASSERT_TRUE(push_synced_settings(data.path(), inst.path(), {"resourcepacks"}));
    EXPECT_EQ(read_text(data / "synced" / "resourcepacks" / "a.zip"), "aaaa");
    EXPECT_EQ(read_text(data / "synced" / "resourcepacks" / "b.zip"), "new");
    EXPECT_FALSE(fs::exists(data / "synced" / "resourcepacks" / "sub" / "x.txt"));

    fs::remove(inst / "resourcepacks" / "b.zip");
    ASSERT_TRUE(pull_synced_settings(data.path(), inst.path(), {"resourcepacks"}));
    EXPECT_TRUE(fs::exists(inst / "resourcepacks" / "b.zip"));

    // A second instance turning it on takes no backup of a folder.
    TempDir other;
    fs::create_directories(other / "resourcepacks");
    ASSERT_TRUE(enable_synced_setting(data.path(), other.path(), "resourcepacks"));
    EXPECT_FALSE(fs::exists(other / ".backups"));

    TempDir blocked;
    write_text(blocked / "resourcepacks", "a file");
    auto error = pull_synced_settings(data.path(), blocked.path(), {"resourcepacks"});
    ASSERT_FALSE(error);
    EXPECT_EQ(error.error().text(), (blocked / "resourcepacks").string() + " is a file, not a folder");
}

}  // namespace
}  // namespace corvanel
