#include "core/options/compare.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

std::vector<std::string> statuses(const SettingsComparison& c) {
    std::vector<std::string> out;
    for (const auto& row : c.rows) out.push_back(row.key + "=" + row.status);
    return out;
}

constexpr std::string_view fps_note_start = "Mods, shaders, resource packs";

TEST(CompareSettings, RowsFollowTheTableAndCompareRawBytes) {
    TempDir dir;
    write_text(dir / "a" / "options.txt", "fov:0.5\nrenderClouds:\"fast\"\nao:true\nrenderDistance:12\nlang:en_us\n");
    write_text(dir / "b" / "options.txt", "renderClouds:fast\nao:true\nmaxFps:260\nlang:de_de\nfov:0.7\n");

    auto self = compare_options(dir / "a" / "options.txt", dir / "a" / "options.txt", "Instance");
    ASSERT_TRUE(self) << self.error().text();
    EXPECT_EQ(statuses(*self),
              (std::vector<std::string>{"renderDistance=same", "renderClouds=same", "ao=same", "fov=same"}));

    auto other = compare_options(dir / "a" / "options.txt", dir / "b" / "options.txt", "Instance");
    ASSERT_TRUE(other) << other.error().text();
    EXPECT_EQ(statuses(*other), (std::vector<std::string>{"renderDistance=missing-theirs", "renderClouds=different",
                                                          "ao=same", "maxFps=missing-ours", "fov=different"}));
    const CompareRow& clouds = other->rows[1];
    EXPECT_EQ(clouds.ours, "Fast");
    EXPECT_EQ(clouds.theirs, "Fast");  // shown alike, stored apart
    EXPECT_EQ(to_json_value(other->rows[0])->dump(),
              R"({"key":"renderDistance","label":"Render distance","ours":"12 chunks","theirs":null,)"
              R"("status":"missing-theirs"})");
    ASSERT_EQ(other->notes.size(), 1u);
    EXPECT_TRUE(other->notes[0].starts_with(fps_note_start));

    // No file of our own: every row of theirs is missing here.
    auto none = compare_options(dir / "none" / "options.txt", dir / "b" / "options.txt", "Instance");
    ASSERT_TRUE(none);
    for (const auto& row : none->rows) EXPECT_EQ(row.status, "missing-ours");
    auto unreadable = compare_options(dir / "a" / "options.txt", dir / "none" / "options.txt", "Instance");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().outermost(), "read " + (dir / "none" / "options.txt").string());
}

TEST(CompareSettings, NotesInOrder) {
    TempDir dir;
    write_text(dir / "ours" / "options.txt", "");
    write_text(dir / "old" / "options.txt", "graphicsMode:fancy\n");
    write_text(dir / "both" / "options.txt", "graphicsMode:fancy\ngraphicsPreset:\"custom\"\n");
    // A 1.12 file: before graphicsMode the choice was a switch.
    write_text(dir / "older" / "options.txt", "version:1343\nfancyGraphics:true\nrenderDistance:12\n");
    struct Case {
        std::string folder, launcher;
        std::vector<std::string> starts;
    };
    const Case cases[] = {
        {"old",
         "Lunar",
         {"Their options come from an older Minecraft", "Lunar keeps some settings", std::string(fps_note_start)}},
        {"both", "Feather", {"Feather keeps its own mod settings", std::string(fps_note_start)}},
        {"both", "lunar", {std::string(fps_note_start)}},
        {"old", "Instance", {"Their options come from an older Minecraft", std::string(fps_note_start)}},
        {"older", "Prism", {"Their options come from an older Minecraft", std::string(fps_note_start)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + " " + c.launcher);
        auto result = compare_options(dir / "ours" / "options.txt", dir / c.folder / "options.txt", c.launcher);
        ASSERT_TRUE(result);
        ASSERT_EQ(result->notes.size(), c.starts.size());
        for (std::size_t i = 0; i < c.starts.size(); ++i) EXPECT_TRUE(result->notes[i].starts_with(c.starts[i]));
    }
    auto lunar = *compare_options(dir / "ours" / "options.txt", dir / "old" / "options.txt", "Lunar");
    EXPECT_EQ(lunar.notes[1],
              "Lunar keeps some settings in its own files (its FPS limiter, Lunar mods and their options). Those are "
              "not in options.txt and cannot be matched.");
}

TEST(CompareSettings, OnlyAnOptionsTxtFilePasses) {
    TempDir dir;
    write_text(dir / "game" / "options.txt", "ao:true\n");
    write_text(dir / "game" / "Options.txt", "ao:true\n");
    fs::create_directories(dir / "folder" / "options.txt");
    fs::create_directories(dir / "link");
    fs::create_symlink(dir / "game" / "options.txt", dir / "link" / "options.txt");
    std::string good = (dir / "game" / "options.txt").string();
    EXPECT_TRUE(check_options_file(good));
    EXPECT_TRUE(check_options_file((dir / "link" / "options.txt").string()));
    for (std::string bad : {(dir / "game" / "Options.txt").string(), (dir / "folder" / "options.txt").string(),
                            (dir / "missing" / "options.txt").string(), good + "/", good + "/.", good + "/..",
                            std::string(), good + std::string("\0x", 2)}) {
        SCOPED_TRACE(bad);
        auto checked = check_options_file(bad);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().text(), "Pick an options.txt file.");
    }
}

TEST(CopySettings, CopiesRawValuesInRequestOrder) {
    TempDir dir;
    write_text(dir / "other" / "options.txt", "maxFps:144\nrenderClouds:\"fast\"\nlang:de_de\nmaxFps:90\n");
    write_text(dir / "inst" / "options.txt", "ao:true\nmaxFps:60\n\nnot a line\n");
    auto result = copy_options(dir / "inst", dir / "other" / "options.txt", {"maxFps", "ao"});
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(preset_result_json(*result).dump(),
              R"({"preset":"copied","applied":[["Max framerate","90 FPS"]],)"
              R"("skipped":[["Smooth lighting","Not in the other options file"]]})");
    EXPECT_EQ(read_text(dir / "inst" / "options.txt"), "ao:true\nmaxFps:90\n");

    // A new file holds just the copied keys, in the order asked.
    fs::create_directories(dir / "new");
    auto fresh = copy_options(dir / "new", dir / "other" / "options.txt", {"renderClouds", "maxFps"});
    ASSERT_TRUE(fresh) << fresh.error().text();
    EXPECT_EQ(read_text(dir / "new" / "options.txt"), "renderClouds:\"fast\"\nmaxFps:90\n");
}

TEST(CopySettings, RefusalsWriteNothing) {
    TempDir dir;
    write_text(dir / "other" / "options.txt", "renderDistance:32\nresourcePacks:[]\n");
    write_text(dir / "inst" / "options.txt", "renderDistance:8\n\n");
    auto refused = copy_options(dir / "inst", dir / "other" / "options.txt", {"renderDistance", "resourcePacks"});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "resourcePacks is not a video setting the launcher copies");
    EXPECT_EQ(read_text(dir / "inst" / "options.txt"), "renderDistance:8\n\n");

    write_text(dir / "bad" / "options.txt", "renderDistance:\xff\n");
    auto unreadable = copy_options(dir / "bad", dir / "other" / "options.txt", {"renderDistance"});
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().outermost(), "read " + (dir / "bad" / "options.txt").string());
    EXPECT_EQ(read_text(dir / "bad" / "options.txt"), "renderDistance:\xff\n");
}

TEST(CopySettings, ALinkedOptionsFileIsReplacedNotWrittenThrough) {
    TempDir dir;
    write_text(dir / "other" / "options.txt", "fov:0.9\n");
    write_text(dir / "elsewhere.txt", "fov:0.1\n");
    fs::create_directories(dir / "inst");
    fs::create_symlink(dir / "elsewhere.txt", dir / "inst" / "options.txt");
    ASSERT_TRUE(copy_options(dir / "inst", dir / "other" / "options.txt", {"fov"}));
    EXPECT_EQ(read_text(dir / "elsewhere.txt"), "fov:0.1\n");
    EXPECT_FALSE(fs::is_symlink(dir / "inst" / "options.txt"));
    EXPECT_EQ(read_text(dir / "inst" / "options.txt"), "fov:0.9\n");
}

TEST(CopySettings, ConcurrentCopiesKeepEachOthersLines) {
    TempDir dir;
    write_text(dir / "other" / "options.txt", "fov:0.9\nao:false\n");
    write_text(dir / "inst" / "options.txt", "");
    std::vector<std::thread> threads;
    for (auto key : {"fov", "ao"}) {
        threads.emplace_back([&, key] {
            for (int i = 0; i < 50; ++i) ASSERT_TRUE(copy_options(dir / "inst", dir / "other" / "options.txt", {key}));
        });
    }
    for (auto& t : threads) t.join();
    auto text = read_text(dir / "inst" / "options.txt");
    EXPECT_NE(text.find("fov:0.9\n"), std::string::npos);
    EXPECT_NE(text.find("ao:false\n"), std::string::npos);
}

TEST(VideoSettings, SummaryByLabel) {
    TempDir dir;
    write_text(dir / "options.txt", "fov:0.0\nmaxFps:260\nlang:en_us\n");
    EXPECT_EQ(read_video_settings(dir.path()),
              (std::map<std::string, std::string>{{"FOV (raw value)", "0.0"}, {"Max framerate", "Unlimited"}}));
    EXPECT_TRUE(read_video_settings(dir / "none").empty());
}

}  // namespace
}  // namespace corvanel
