/*
 * Checks the settings record: its defaults, how JSON text becomes a record, and how a record goes
 * back to text and to disk. parse_settings gives either a complete record or an error, while
 * write_json_compact and save_settings go the other way, on one line or in an indented layout.
 * Saving puts settings.json into the given folder by way of a temporary path beside it. The tests
 * share no state, and those that touch the disk each work in a TempDir of their own.
 */
#include "core/support/settings.hpp"

#include <gtest/gtest.h>

#include "core/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// These values matter beyond a fresh start: a key missing from the JSON keeps its default, so
// changing one also changes what an incomplete settings file means.
TEST(Settings, DefaultsAreTheDocumentedOnes) {
    Settings s = default_settings();
    EXPECT_EQ(s.default_memory_mb, 4096u);
    EXPECT_EQ(s.theme, "system");
    EXPECT_TRUE(s.check_updates);
    EXPECT_EQ(s.update_repo, "");
    EXPECT_EQ(s.update_channel, "stable");
    EXPECT_TRUE(s.minimize_on_play);
    EXPECT_EQ(s.accepted_terms, "");
    EXPECT_TRUE(s.discord_status);
    EXPECT_TRUE(s.discord_show_server);
    EXPECT_FALSE(s.instant_play);
    EXPECT_FALSE(s.instant_play_checked);
    EXPECT_TRUE(s.music_folders.empty());
    EXPECT_TRUE(s.spotify_links.empty());
}

// The order is part of the format, since the array form accepted by parse_settings assigns values
// by position. Moving a key would shift the meaning of such arrays.
TEST(Settings, CompactFormHasAllThirteenKeysInOrder) {
    EXPECT_EQ(*write_json_compact(default_settings()),
              R"({"default_memory_mb":4096,"theme":"system","check_updates":true,"update_repo":"",)"
              R"("update_channel":"stable","minimize_on_play":true,"accepted_terms":"","discord_status":true,)"
              R"("discord_show_server":true,"instant_play":false,"instant_play_checked":false,)"
              R"("music_folders":[],"spotify_links":[]})");
}

TEST(ParseSettings, AcceptsWhatTheRulesAllow) {
    // Unknown keys are skipped whatever their shape, here a string and a nested object holding a
    // null. Memory is not mentioned, so it stays at 4096.
    auto unknown = parse_settings(R"({"theme":"dark","offline_name":"Steve","extra":{"deep":[1,null]}})");
    ASSERT_TRUE(unknown) << unknown.error().text();
    EXPECT_EQ(unknown->theme, "dark");
    EXPECT_EQ(unknown->default_memory_mb, 4096u);

    // Values are taken by position: 100 is the memory, "neon" the theme and false check_updates.
    // The array ends there, so update_channel and the rest keep their defaults.
    auto array = parse_settings(R"([100, "neon", false])");
    ASSERT_TRUE(array) << array.error().text();
    EXPECT_EQ(array->default_memory_mb, 100u);  // nothing is normalised on reading
    EXPECT_EQ(array->theme, "neon");
    EXPECT_FALSE(array->check_updates);
    EXPECT_EQ(array->update_channel, "stable");

    // A link can be an object or an array too. The first has an unknown key and no image, which
    // reads as nullopt; the second gives kind, id, title and image by position.
    auto links = parse_settings(R"({"spotify_links":[{"kind":"track","id":"1","title":"A","other":1},)"
                                R"(["album","2","B","https://i/x.png"]]})");
    ASSERT_TRUE(links) << links.error().text();
    ASSERT_EQ(links->spotify_links.size(), 2u);
    EXPECT_EQ(links->spotify_links[0].image, std::nullopt);
    EXPECT_EQ(links->spotify_links[1].kind, "album");
    EXPECT_EQ(links->spotify_links[1].image, "https://i/x.png");

    // 4294967295 is 2^32 - 1, the largest value accepted; one more is among the refused cases
    // below.
    auto max = parse_settings(R"({"default_memory_mb":4294967295})");
    ASSERT_TRUE(max);
    EXPECT_EQ(max->default_memory_mb, 4294967295u);
}

TEST(ParseSettings, RefusesTheWholeRecordOnOneBadValue) {
    // Each text holds one fault, so a pass cannot hide behind another. They cover wrong types,
    // numbers out of range, a repeated key, null where no null is allowed, a bad element inside a
    // list, a link without its title, a fourteenth array value, a top level that is neither object
    // nor array, text after the end, and text that is cut short or empty.
    const char* cases[] = {
        R"({"default_memory_mb":"4096"})",
        R"({"default_memory_mb":4294967296})",
        R"({"default_memory_mb":-1})",
        R"({"default_memory_mb":1.5})",
        R"({"theme":"dark","theme":"light"})",
        R"({"theme":null})",
        R"({"music_folders":null})",
        R"({"music_folders":["/a",3]})",
        R"({"spotify_links":[{"kind":"track","id":"1"}]})",
        R"({"spotify_links":[{"kind":"track","id":"1","title":"A","image":5}]})",
        R"([4096,"system",true,"","stable",true,"",true,true,false,false,[],[],"one too many"])",
        R"("settings")",
        R"(null)",
        R"({} {})",
        R"({"theme":"dark")",
        "",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parse_settings(text));
    }
    // A repeated key is an error and not a case of the last one winning. The assertion comes first
    // because error() is read right after it.
    auto twice = parse_settings(R"({"theme":"dark","theme":"light"})");
    ASSERT_FALSE(twice);
    EXPECT_NE(twice.error().text().find("duplicate field `theme`"), std::string::npos);
}

TEST(SaveSettings, WritesThePrettyLayoutAndReadsBack) {
    TempDir dir;
    Settings s = default_settings();
    s.music_folders = {"/music"};
    // The image is left unset to show that it is written as null, not dropped from the object.
    s.spotify_links = {{"track", "1", "A", std::nullopt}};
    ASSERT_TRUE(save_settings(dir / "data", s));  // the folder is made
    // Compared byte for byte: two spaces per level, and no line break after the closing brace.
    EXPECT_EQ(read_text(dir / "data" / "settings.json"),
              "{\n"
              "  \"default_memory_mb\": 4096,\n"
              "  \"theme\": \"system\",\n"
              "  \"check_updates\": true,\n"
              "  \"update_repo\": \"\",\n"
              "  \"update_channel\": \"stable\",\n"
              "  \"minimize_on_play\": true,\n"
              "  \"accepted_terms\": \"\",\n"
              "  \"discord_status\": true,\n"
              "  \"discord_show_server\": true,\n"
              "  \"instant_play\": false,\n"
              "  \"instant_play_checked\": false,\n"
              "  \"music_folders\": [\n"
              "    \"/music\"\n"
              "  ],\n"
              "  \"spotify_links\": [\n"
              "    {\n"
              "      \"kind\": \"track\",\n"
              "      \"id\": \"1\",\n"
              "      \"title\": \"A\",\n"
              "      \"image\": null\n"
              "    }\n"
              "  ]\n"
              "}");
    // Whole records are compared, so a field lost in writing or reading shows up here, as does a
    // null image that does not come back as nullopt.
    auto back = parse_settings(read_text(dir / "data" / "settings.json"));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
}

TEST(SaveSettings, FailureLeavesTheOldFileWhole) {
    TempDir dir;
    // A regular file stands where a parent folder is needed, so the data folder cannot be made and
    // the save has to report failure.
    write_text(dir / "blocker", "x");
    EXPECT_FALSE(save_settings(dir / "blocker" / "data", default_settings()));

    // The old text differs from what the defaults would write, "dark" against "system", so an
    // overwrite cannot go unnoticed.
    write_text(dir / "settings.json", "{\"theme\":\"dark\"}");
    // A folder where the temporary file would go makes the write fail.
    fs::create_directories(replace_temp_path(dir / "settings.json") / "full");
    // The inner folder keeps the one at the temporary path from being empty, so neither a plain
    // remove nor a rename over it would clear the way.
    EXPECT_FALSE(save_settings(dir.path(), default_settings()));
    EXPECT_EQ(read_text(dir / "settings.json"), "{\"theme\":\"dark\"}");
}

}  // namespace
}  // namespace corvanel
