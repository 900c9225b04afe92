/*
 * Searches the game jar for block and item textures by name and checks which are found, in what
 * order, and what is sent back for display. A query is normalized first, and one that is too short
 * ends there without looking for a jar. Otherwise matching names are ranked, cut to a limit, and
 * only then decoded, so a broken picture costs a place in the list. Each hit carries an id that
 * fits the Studio's tex: form, a label and the picture as a data URI.
 */
#include "core/studio/texture_search.hpp"

#include <gtest/gtest.h>

#include "core/media/covers.hpp"
#include "core/support/minisign.hpp"
#include "tests/core/studio/studio_fixtures.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::png_of;
using testing::solid_image;
using testing::ZipEntries;

// Keeps the order of the hits, so comparing ids checks the ranking as well.
std::vector<std::string> ids_of(const std::vector<TextureHit>& hits) {
    std::vector<std::string> ids;
    for (const auto& hit : hits) ids.push_back(hit.id);
    return ids;
}

// Undoes the data URI: the prefix is cut off, then base64 and the picture are decoded. EXPECT is
// used because the ASSERT macros work only in functions that return void.
RgbaImage picture_of(const TextureHit& hit) {
    std::string prefix = "data:image/png;base64,";
    EXPECT_EQ(hit.src.substr(0, prefix.size()), prefix);
    return *decode_image(*decode_base64(hit.src.substr(prefix.size())));
}

class TextureSearch : public ::testing::Test {
protected:
    testing::TempDir data;

    // Call it before searching; the fixture starts with no jar at all, which the short query test
    // relies on.
    void game_jar(const ZipEntries& entries) {
        fs::path jar = data / "versions/1.21/1.21.jar";
        fs::create_directories(jar.parent_path());
        testing::write_zip(jar, entries);
    }
};

TEST(TextureQuery, NormalizedAndLabelled) {
    // Trimming covers Unicode blanks such as U+0085 and U+3000, not just the ASCII space. Inner
    // spaces turn into underscores one for one, so the two in the next query stay two.
    EXPECT_EQ(normalize_texture_query(" \u0085Diamond Ore\u3000"), "diamond_ore");
    EXPECT_EQ(normalize_texture_query("\u00C9CLAIR  X"), "\u00E9clair__x");
    EXPECT_EQ(texture_label("item/golden_apple.png"), "Golden apple (item)");
    EXPECT_EQ(texture_label("block/deepslate_diamond_ore.png"), "Deepslate diamond ore (block)");
    // Subfolders are left out of the label, and .png is stripped as often as it occurs at the end.
    EXPECT_EQ(texture_label("block/sub/x.png.png"), "X (block)");
    // The first letter is raised beyond ASCII too, é to É.
    EXPECT_EQ(texture_label("item/\u00e9p\u00e9e.png"), "\u00c9p\u00e9e (item)");
}

TEST_F(TextureSearch, ShortQueriesTouchNothing) {
    // Length is judged after trimming, so the last query counts as the single letter b. With no
    // jar in place, success shows that none was looked for; "ab" below is long enough and fails.
    for (std::string query : {"", " ", "a", " \u0085b\u0085 "}) {
        SCOPED_TRACE(query);
        auto hits = search_studio_textures(data.path(), query);
        ASSERT_TRUE(hits) << hits.error().text();
        EXPECT_TRUE(hits->empty());
    }
    auto no_game = search_studio_textures(data.path(), "ab");
    ASSERT_FALSE(no_game);
    EXPECT_EQ(no_game.error().text(), "Play any Minecraft version once first: the Studio starts from its textures.");
}

TEST_F(TextureSearch, BlockAndItemFileNamesOnly) {
    std::string png = png_of(solid_image(16, 16, 1, 2, 3));
    // Apart from the three expected hits, each entry has one reason to be left out: an .mcmeta
    // name, a folder other than block or item, data that is no picture, a space in the name, no
    // match, or a path that does not start at assets.
    game_jar({
        {"assets/minecraft/textures/block/deepslate_diamond_ore.png", png},
        {"assets/minecraft/textures/block/diamond_ore.png", png},
        {"assets/minecraft/textures/block/diamond_ore.png.mcmeta", "{}"},
        {"assets/minecraft/textures/entity/diamond_ore.png", png},
        {"assets/minecraft/textures/gui/diamond_ore.png", png},
        {"assets/minecraft/textures/item/sub/diamond_ore_bit.png", png},
        {"assets/minecraft/textures/item/diamond_ore_bad.png", "not a picture"},
        {"assets/minecraft/textures/item/diamond_ore x.png", png},  // no id the Studio could take
        {"assets/minecraft/textures/block/block_of_x.png", png},
        {"assets/minecraft/textures/block/stone.png", png},
        {"other/assets/minecraft/textures/block/diamond_ore.png", png},
    });
    auto hits = search_studio_textures(data.path(), "Diamond Ore");
    ASSERT_TRUE(hits) << hits.error().text();
    // Shorter names first, whatever their place in the jar; a subfolder stays part of the id.
    EXPECT_EQ(ids_of(*hits), (std::vector<std::string>{"tex:block/diamond_ore.png", "tex:item/sub/diamond_ore_bit.png",
                                                       "tex:block/deepslate_diamond_ore.png"}));
    EXPECT_EQ((*hits)[0].label, "Diamond ore (block)");
    EXPECT_EQ((*hits)[1].label, "Diamond ore bit (item)");

    // The folder's name is no match; a file name holding the word is.
    auto block = search_studio_textures(data.path(), "block");
    ASSERT_TRUE(block);
    EXPECT_EQ(ids_of(*block), std::vector<std::string>{"tex:block/block_of_x.png"});
}

TEST_F(TextureSearch, TheFortyEightShortestNamesAndFirstFrames) {
    ZipEntries entries;
    std::string png = png_of(solid_image(16, 16, 5, 5, 5));
    // Starting at 10 keeps the numbers at two digits, so ore_10 to ore_58 are equally long and
    // length alone does not rank them.
    for (int i = 0; i < 49; ++i) {
        std::string n = std::to_string(10 + i);
        entries.push_back({"assets/minecraft/textures/item/ore_" + n + ".png", i == 3 ? "broken" : png});
    }
    // 256 is a multiple of the width 16, so this is a strip of 16 frames and only the first is
    // shown. 24 is not, so the next picture is kept whole.
    entries.push_back({"assets/minecraft/textures/block/ore.png", png_of(solid_image(16, 256, 7, 7, 7))});
    entries.push_back({"assets/minecraft/textures/item/ore.png", png_of(solid_image(16, 24, 8, 8, 8))});
    game_jar(entries);

    auto hits = search_studio_textures(data.path(), "ore");
    ASSERT_TRUE(hits) << hits.error().text();
    // 51 names match; the first 48 are taken, and the broken one among them is dropped.
    ASSERT_EQ(hits->size(), 47u);
    // item/ore.png has 12 characters and block/ore.png 13, so item leads although block sorts
    // first by alphabet.
    EXPECT_EQ((*hits)[0].id, "tex:item/ore.png");
    EXPECT_EQ((*hits)[1].id, "tex:block/ore.png");
    EXPECT_EQ((*hits)[2].id, "tex:item/ore_10.png");
    EXPECT_EQ((*hits)[4].id, "tex:item/ore_12.png");
    // ore_13 is the broken one. Its place is not refilled: the two plain names and ore_10 to
    // ore_55 make up the 48, and ore_56 stays out.
    EXPECT_EQ((*hits)[5].id, "tex:item/ore_14.png");
    EXPECT_EQ(hits->back().id, "tex:item/ore_55.png");

    RgbaImage whole = picture_of((*hits)[0]);
    EXPECT_EQ(std::make_pair(whole.width, whole.height), std::make_pair(16u, 24u));
    RgbaImage frame = picture_of((*hits)[1]);
    EXPECT_EQ(std::make_pair(frame.width, frame.height), std::make_pair(16u, 16u));
    EXPECT_EQ(frame.at(0, 0)[0], 7);
}

TEST_F(TextureSearch, OnlyPngDataCountsAsAPicture) {
    // A picture the decoder reads well, but not a PNG.
    const std::string gif(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff!\xf9\x04\x01\x00\x00\x00"
        "\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02"
        "D\x01\x00;",
        43);
    const std::string jpeg = *encode_jpeg(solid_image(16, 16, 9, 9, 9), 90);
    // Both must decode, or their absence from the hits would prove nothing about the PNG rule.
    ASSERT_TRUE(decode_image(gif));
    ASSERT_TRUE(decode_image(jpeg));
    game_jar({
        {"assets/minecraft/textures/block/ore_gif.png", gif},
        {"assets/minecraft/textures/block/ore_jpg.png", jpeg},
        {"assets/minecraft/textures/block/ore_png.png", png_of(solid_image(16, 16, 1, 2, 3))},
    });
    auto hits = search_studio_textures(data.path(), "ore");
    ASSERT_TRUE(hits) << hits.error().text();
    EXPECT_EQ(ids_of(*hits), std::vector<std::string>{"tex:block/ore_png.png"});
}

TEST_F(TextureSearch, AnUnreadableJarNamesItself) {
    fs::path jar = data / "versions/1.21/1.21.jar";
    testing::write_text(jar, "not a zip");
    // A jar that cannot be opened is an error with its path, not an empty list of hits.
    auto hits = search_studio_textures(data.path(), "stone");
    ASSERT_FALSE(hits);
    EXPECT_EQ(hits.error().text(), "read " + jar.string() + ": Not a zip archive");
}

}  // namespace
}  // namespace corvanel
