#include "core/studio/render.hpp"

#include <fcntl.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/support/minisign.hpp"
#include "tests/core/studio/studio_fixtures.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::png_of;
using testing::solid_image;
using testing::ZipEntries;

std::array<int, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const auto* p = image.at(x, y);
    return {p[0], p[1], p[2], p[3]};
}

ZipArchive zip(const fs::path& path, const ZipEntries& entries) {
    testing::write_zip(path, entries);
    return *open_zip_file(path, "read");
}

Source own(std::string look, std::optional<std::string> colour = std::nullopt) {
    return Source{OwnSource{std::move(look), std::move(colour)}};
}

TEST(Tint, KeepsLightAndShadeInTheNewColour) {
    RgbaImage image{3, 1, {0, 0, 0, 255, 255, 255, 255, 200, 128, 128, 128, 7}};
    tint_image(image, Colour{255, 0, 0});
    EXPECT_EQ(pixel(image, 0, 0), (std::array<int, 4>{0, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 1, 0), (std::array<int, 4>{255, 255, 255, 200}));
    EXPECT_EQ(pixel(image, 2, 0), (std::array<int, 4>{255, 1, 1, 7}));
}

TEST(Looks, ClearQuarterAndLowerFire) {
    RgbaImage crystal = solid_image(64, 32, 10, 20, 30);
    clear_crystal(crystal);
    EXPECT_EQ(pixel(crystal, 31, 15)[3], 0);
    EXPECT_EQ(pixel(crystal, 32, 15)[3], 255);
    EXPECT_EQ(pixel(crystal, 31, 16)[3], 255);
    EXPECT_EQ(pixel(crystal, 31, 15)[0], 10);

    // A strip of 32 frames; each row names its own number in red.
    RgbaImage fire{16, 512, {}};
    for (std::uint32_t y = 0; y < 512; ++y)
        for (int x = 0; x < 16; ++x) fire.pixels.insert(fire.pixels.end(), {std::uint8_t(y % 256), 0, 0, 255});
    lower_fire(fire);
    for (std::uint32_t frame : {0u, 31u}) {
        std::uint32_t top = frame * 16;
        EXPECT_EQ(pixel(fire, 5, top + 6), (std::array<int, 4>{0, 0, 0, 0}));
        EXPECT_EQ(pixel(fire, 5, top + 7)[0], int(top % 256));
        EXPECT_EQ(pixel(fire, 5, top + 15)[0], int((top + 8) % 256));
    }
}

TEST(HandModels, SmallAndLowChangeOnlyTheHands) {
    std::string model = R"({"parent":"item/generated","display":{"firstperson_righthand":{"rotation":[0,-90,25.50],
        "translation":[1.13,3.2,1.13],"scale":[0.68,1,0.68]},"firstperson_lefthand":{"translation":[0,3,0],
        "scale":[0.5]},"gui":{"scale":[1,1,1]}}})";
    auto both = rewrite_hand_model(model, true, true);
    ASSERT_TRUE(both) << both.error().text();
    EXPECT_EQ(*both, R"({
  "display": {
    "firstperson_lefthand": {
      "scale": [
        0.35
      ],
      "translation": [
        0,
        0.0,
        0
      ]
    },
    "firstperson_righthand": {
      "rotation": [
        0,
        -90,
        25.50
      ],
      "scale": [
        0.476,
        0.7,
        0.476
      ],
      "translation": [
        1.13,
        0.20000000000000018,
        1.13
      ]
    },
    "gui": {
      "scale": [
        1,
        1,
        1
      ]
    }
  },
  "parent": "item/generated"
})");
    EXPECT_FALSE(rewrite_hand_model("{not json", true, false));
}

class StudioRender : public ::testing::Test {
protected:
    testing::TempDir data;

    void game_jar(const ZipEntries& entries) {
        fs::path path = data / "versions/1.21/1.21.jar";
        fs::create_directories(path.parent_path());
        testing::write_zip(path, entries);
    }
};

TEST_F(StudioRender, PackRootsFallbacksAndTheEntryLimit) {
    auto enclosed = zip(data / "a.zip", {{"My Pack/pack.mcmeta", "{}"},
                                         {"My Pack/assets/minecraft/textures/blocks/obsidian.png", "old"},
                                         {"My Pack/assets/minecraft/textures/blocks/obsidian.png.mcmeta", "anim"}});
    auto files = read_slot_textures(enclosed, resolve_style_slot("obsidian")->textures);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].path, "textures/block/obsidian.png");
    EXPECT_EQ(files[0].bytes, "old");
    EXPECT_EQ(files[1].path, "textures/block/obsidian.png.mcmeta");

    auto both = zip(data / "b.zip", {{"deep/assets/minecraft/textures/block/obsidian.png", "deep"},
                                     {"assets/minecraft/textures/block/obsidian.png", "top"}});
    EXPECT_EQ(read_slot_textures(both, resolve_style_slot("obsidian")->textures).at(0).bytes, "top");
    EXPECT_EQ(slots_in_pack(both), std::vector<std::string>{"obsidian"});

    auto sized = zip(data / "c.zip",
                     {{"exact", std::string(zip_entry_limit, 'x')}, {"over", std::string(zip_entry_limit + 1, 'x')}});
    EXPECT_EQ(read_zip_entry(sized, "exact")->size(), zip_entry_limit);
    EXPECT_EQ(read_zip_entry(sized, "over"), std::nullopt);
}

// A deflated entry whose headers claim 100 bytes but which inflates to 9 MiB.
TEST_F(StudioRender, AForgedEntrySizeIsNotTrusted) {
    fs::path path = data / "forged.zip";
    testing::write_zip(path, {{"big", std::string(9u << 20, '\0')}});
    std::string bytes = testing::read_text(path);
    auto patch = [&](std::size_t at) { bytes.replace(at, 4, std::string("\x64\0\0\0", 4)); };
    patch(bytes.find("PK\x03\x04") + 22);
    patch(bytes.find("PK\x01\x02") + 24);
    testing::write_text(path, bytes);
    auto archive = open_zip_file(path, "read");
    ASSERT_TRUE(archive);
    auto entry = read_zip_entry(*archive, "big");
    EXPECT_TRUE(!entry || entry->size() <= 100);
}

TEST_F(StudioRender, OwnLooksFromTheGameJar) {
    game_jar(
        {{"assets/minecraft/textures/item/totem_of_undying.png", png_of(solid_image(16, 16, 128, 128, 128))},
         {"assets/minecraft/textures/entity/end_crystal/end_crystal.png", png_of(solid_image(64, 32, 9, 9, 9))},
         {"assets/minecraft/textures/item/diamond_sword.png", png_of(solid_image(16, 16, 1, 2, 3))},
         {"assets/minecraft/models/item/generated.json", R"({"display":{"firstperson_righthand":{"scale":[1]}}})"}});
    auto totem = build_styles_pack(data.path(), "totem", own("plain", "#ff0000"), std::nullopt);
    ASSERT_TRUE(totem) << totem.error().text();
    ASSERT_EQ(totem->size(), 1u);
    EXPECT_EQ(pixel(*decode_image(totem->at(0).bytes), 3, 3), (std::array<int, 4>{255, 1, 1, 255}));

    auto crystal = build_styles_pack(data.path(), "crystal", own("clear"), std::nullopt);
    ASSERT_TRUE(crystal);
    EXPECT_EQ(pixel(*decode_image(crystal->at(0).bytes), 0, 0)[3], 0);

    auto held = build_styles_pack(data.path(), "held", own("small"), std::nullopt);
    ASSERT_TRUE(held);
    ASSERT_EQ(held->size(), 1u);
    EXPECT_EQ(held->at(0).path, "models/item/generated.json");

    auto bad_colour = build_styles_pack(data.path(), "totem", own("plain", "red"), std::nullopt);
    EXPECT_EQ(bad_colour.error().text(), "not a colour: red");
    auto no_pack =
        build_styles_pack(data.path(), "totem", Source{PackSource{"local", "P", std::string(40, 'a')}}, std::nullopt);
    ASSERT_FALSE(no_pack);
    EXPECT_EQ(no_pack.error().outermost(), "open " + studio_pack_path(data.path(), std::string(40, 'a')).string());
}

TEST_F(StudioRender, PreviewsCropAndCutStrips) {
    RgbaImage crystal = solid_image(64, 32, 0, 0, 0, 0);
    for (std::uint32_t y = 8; y < 16; ++y)
        for (std::uint32_t x = 40; x < 48; ++x)
            std::copy_n(std::array<std::uint8_t, 4>{200, 0, 0, 255}.data(), 4, crystal.at(x, y));
    game_jar({{"assets/minecraft/textures/entity/end_crystal/end_crystal.png", png_of(crystal)},
              {"assets/minecraft/textures/entity/shield_base_nopattern.png", png_of(solid_image(64, 64, 5, 5, 5))},
              {"assets/minecraft/textures/block/lava_still.png", png_of(solid_image(16, 512, 250, 90, 0))},
              {"assets/minecraft/textures/item/diamond_sword.png", png_of(solid_image(16, 16, 1, 2, 3))}});
    auto size_of = [&](const char* slot) {
        auto url = render_studio_preview(data.path(), slot, own("plain"));
        EXPECT_TRUE(url && *url) << slot;
        auto png = decode_base64(url->value().substr(std::string("data:image/png;base64,").size()));
        auto image = *decode_image(*png);
        return std::pair{image.width, image.height};
    };
    EXPECT_EQ(size_of("crystal"), (std::pair<std::uint32_t, std::uint32_t>{8, 8}));
    EXPECT_EQ(size_of("shield"), (std::pair<std::uint32_t, std::uint32_t>{12, 22}));
    EXPECT_EQ(size_of("lava"), (std::pair<std::uint32_t, std::uint32_t>{16, 16}));
    EXPECT_EQ(size_of("held"), (std::pair<std::uint32_t, std::uint32_t>{16, 16}));
    auto nothing = render_studio_preview(data.path(), "tnt", own("plain"));
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, std::nullopt);
}

// A PNG header that declares `side` × `side` pixels and holds nothing more.
std::string png_header(std::uint16_t side) {
    std::string size{char(0), char(0), char(side >> 8), char(side & 0xff)};
    return std::string(
               "\x89PNG\r\n\x1a\n\0\0\0\x0d"
               "IHDR",
               16) +
           size + size + std::string("\x08\x06\0\0\0\0\0\0\0", 9);
}

TEST(DecodeImage, RefusesBombsBeforeDecoding) {
    // 16000² RGBA is about 1 GB: refused by its header alone.
    auto huge = decode_image(png_header(16000));
    ASSERT_FALSE(huge);
    EXPECT_NE(huge.error().text().find("too large"), std::string::npos) << huge.error().text();
    EXPECT_FALSE(decode_image(png_header(60000)));
    EXPECT_FALSE(decode_image(png_header(0)));
    EXPECT_FALSE(decode_image("not a picture"));
    EXPECT_FALSE(decode_image(std::string("RIFF\0\0\0\0WEBPVP8X", 16)));
    auto small_limit = decode_image(png_of(solid_image(64, 64, 1, 1, 1)), 64 * 64 * 4 - 1);
    EXPECT_FALSE(small_limit);
}

}  // namespace
}  // namespace corvanel
