#include "core/media/covers.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/support/minisign.hpp"
#include "tests/core/media/audio_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::AudioKind;
using testing::jpeg_of;
using testing::png_of;
using testing::solid_image;
using testing::TempDir;
using testing::TestPicture;
using testing::TestTags;
using testing::write_audio;
using testing::write_tagged;
using testing::write_text;

// The picture behind a data URL, decoded.
RgbaImage image_of_url(const std::string& url, std::string_view prefix) {
    EXPECT_TRUE(url.starts_with(prefix)) << url.substr(0, 40);
    auto bytes = decode_base64(std::string_view(url).substr(prefix.size()));
    EXPECT_TRUE(bytes);
    auto image = decode_image(bytes.value_or(""));
    EXPECT_TRUE(image) << image.error().text();
    return image.value_or(RgbaImage{});
}

TEST(CoverArt, TheTagsFirstPictureWinsOverFilesBesideTheTrack) {
    TempDir music;
    std::string back = png_of(solid_image(2, 2, 0x0000ffff)), front = png_of(solid_image(3, 3, 0xff0000ff));
    write_tagged(music / "both.mp3", AudioKind::mp3,
                 {{"t"}, "", "", {{4, "image/png", back}, {3, "image/png", front}}});
    write_tagged(music / "flac.flac", AudioKind::flac, {{"t"}, "", "", {{3, "image/jpg", front}}});
    write_tagged(music / "odd.mp3", AudioKind::mp3, {{"t"}, "", "", {{3, "image/x-custom", "abc"}, {3, "", "d"}}});
    write_tagged(music / "untyped.mp3", AudioKind::mp3, {{"t"}, "", "", {{3, "", "abc"}}});
    write_audio(music / "plain.mp3", AudioKind::mp3);
    write_text(music / "cover.jpg", "beside");

    struct Case {
        std::string track, mime, data;
    };
    for (const Case& c : std::vector<Case>{
             {"both.mp3", "image/png", back},  // a back cover first is still the first picture
             {"flac.flac", "image/jpeg", front},
             {"odd.mp3", "image/x-custom", "abc"},
             {"untyped.mp3", "image/jpeg", "abc"},
             {"plain.mp3", "image/jpeg", "beside"},
             {"gone.mp3", "image/jpeg", "beside"},  // a missing track still has a folder
         }) {
        SCOPED_TRACE(c.track);
        auto cover = find_cover_art(music / c.track);
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->mime, c.mime);
        EXPECT_EQ(cover->data, c.data);
    }
    EXPECT_FALSE(find_cover_art("gone.mp3"));
}

TEST(CoverArt, FilesBesideTheTrackGoByNameAndSize) {
    TempDir music;
    write_audio(music / "a.mp3", AudioKind::mp3);
    EXPECT_FALSE(find_cover_art(music / "a.mp3"));
    write_text(music / "folder.png", "folder");
    EXPECT_EQ(find_cover_art(music / "a.mp3")->mime, "image/png");
    // A pipe is passed over at once, and so is a file of 8 MiB.
    ASSERT_EQ(::mkfifo((music / "cover.jpg").c_str(), 0600), 0);
    write_text(music / "cover.png", std::string(cover_bytes_limit, 'x'));
    write_text(music / "folder.jpg", std::string(cover_bytes_limit - 1, 'y'));
    auto cover = find_cover_art(music / "a.mp3");
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->mime, "image/jpeg");
    EXPECT_EQ(cover->data.size(), cover_bytes_limit - 1);
}

TEST(CoverArt, AnEmbeddedPictureOf8MiBIsPassedOver) {
    TempDir music;
    write_text(music / "cover.jpg", "beside");
    for (auto [size, embedded] :
         std::vector<std::pair<std::size_t, bool>>{{cover_bytes_limit - 1, true}, {cover_bytes_limit, false}}) {
        SCOPED_TRACE(size);
        write_tagged(music / "big.mp3", AudioKind::mp3, {{"t"}, "", "", {{3, "image/png", std::string(size, 'p')}}});
        auto cover = find_cover_art(music / "big.mp3");
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->data.size(), embedded ? size : 6u);
    }
}

TEST(CoverArt, DataUrlsWithoutASizeCarryTheStoredBytes) {
    TempDir music;
    std::string jpeg = jpeg_of(solid_image(40, 20, 0x00ff00ff));
    write_audio(music / "a.mp3", AudioKind::mp3);
    write_text(music / "cover.png", jpeg);  // named PNG, holding JPEG
    EXPECT_EQ(music_cover_data_url(music / "a.mp3", std::nullopt), "data:image/png;base64," + encode_base64(jpeg));
    // With a size the bytes are decoded as what they are.
    RgbaImage square = image_of_url(music_cover_data_url(music / "a.mp3", 64).value_or(""), "data:image/jpeg;base64,");
    EXPECT_EQ(square.width, 64u);
    EXPECT_EQ(square.height, 64u);

    write_text(music / "cover.png", "not a picture");
    EXPECT_EQ(music_cover_data_url(music / "a.mp3", std::nullopt),
              "data:image/png;base64," + encode_base64("not a picture"));
    EXPECT_EQ(music_cover_data_url(music / "a.mp3", 64), std::nullopt);
    fs::remove(music / "cover.png");
    EXPECT_EQ(music_cover_data_url(music / "a.mp3", std::nullopt), std::nullopt);
}

TEST(CoverArt, SizedCoversAreClampedSquares) {
    TempDir music;
    write_audio(music / "a.mp3", AudioKind::mp3);
    write_text(music / "cover.png", png_of(solid_image(30, 50, 0x808080ff)));
    for (auto [asked, side] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
             {0, 16}, {10, 16}, {16, 16}, {100, 100}, {512, 512}, {4000, 512}}) {
        SCOPED_TRACE(asked);
        RgbaImage image =
            image_of_url(music_cover_data_url(music / "a.mp3", asked).value_or(""), "data:image/jpeg;base64,");
        EXPECT_EQ(image.width, side);
        EXPECT_EQ(image.height, side);
    }
}

TEST(CoverArt, AWideCoverKeepsItsMiddle) {
    // Red, green and blue thirds: 300 × 100 scaled by 1 keeps columns 100 to 199.
    RgbaImage stripes = solid_image(300, 100, 0);
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 0; x < 300; ++x) {
            std::uint8_t* p = stripes.at(x, y);
            p[x / 100] = 255;
            p[3] = 255;
        }
    auto square = fill_square(stripes, 100);
    ASSERT_TRUE(square);
    ASSERT_EQ(square->width, 100u);
    for (std::uint32_t x : {0u, 50u, 99u}) {
        SCOPED_TRACE(x);
        const std::uint8_t* p = square->at(x, 50);
        EXPECT_EQ(p[0], 0);
        EXPECT_EQ(p[1], 255);
        EXPECT_EQ(p[2], 0);
    }
    // A strip far longer than wide is cut before it is scaled, not after.
    auto strip = fill_square(solid_image(1, 200'000, 0x102030ff), 512);
    ASSERT_TRUE(strip);
    EXPECT_EQ(strip->width, 512u);
    EXPECT_EQ(strip->at(511, 511)[2], 0x30);
}

TEST(CoverArt, PicturesOfEverySizeFillBothSides) {
    // Mild down-scales such as 225 × 225 at 160 or 92 × 255 at 64 once ended
    // the program inside the scaler; every size must give a plain square.
    auto check = [](std::uint32_t width, std::uint32_t height, std::uint32_t side) {
        auto square = fill_square(solid_image(width, height, 0x4080c0ff), side);
        ASSERT_TRUE(square) << width << " x " << height << " at " << side;
        ASSERT_EQ(square->width, side);
        ASSERT_EQ(square->height, side);
        for (auto [x, y] : {std::pair{0u, 0u}, {side - 1, side - 1}, {side / 2, side / 2}})
            ASSERT_EQ(square->at(x, y)[2], 0xc0) << width << " x " << height << " at " << side;
    };
    for (std::uint32_t n = 1; n <= 600; ++n) check(n, n, 160);
    for (std::uint32_t width = 1; width <= 300; width += 11)
        for (std::uint32_t height = 1; height <= 300; height += 13) {
            check(width, height, 64);
            check(height, width, 64);
        }
    check(92, 255, 64);
    check(255, 92, 64);
}

TEST(CoverArt, AHugeDeclaredPictureGivesNoSizedCover) {
    // A small JPEG whose header claims 60000 × 60000: 13 GiB once decoded.
    std::string jpeg = jpeg_of(solid_image(8, 8, 0xffffffff));
    auto sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    for (std::size_t at : {sof + 5, sof + 7}) {
        jpeg[at] = char(0xEA);
        jpeg[at + 1] = char(0x60);
    }
    TempDir music;
    write_audio(music / "a.mp3", AudioKind::mp3);
    write_text(music / "cover.jpg", jpeg);
    EXPECT_EQ(music_cover_data_url(music / "a.mp3", 64), std::nullopt);
    EXPECT_EQ(cover_png_base64(music / "a.mp3"), std::nullopt);
    EXPECT_TRUE(music_cover_data_url(music / "a.mp3", std::nullopt));
}

TEST(CoverArt, TheGameGetsA64PixelPngOfThePlayingTrack) {
    TempDir music;
    write_tagged(music / "a.mp3", AudioKind::mp3,
                 {{"t"}, "", "", {{3, "image/png", png_of(solid_image(200, 100, 0x11223380))}}});
    PlayerStore player;
    EXPECT_EQ(game_cover_png(player), std::nullopt);
    report_own_player(player, OwnPlayer{(music / "a.mp3").string(), "t", "", "", true, 0, 0}, std::nullopt);
    auto png = game_cover_png(player);
    ASSERT_TRUE(png);
    RgbaImage image = image_of_url(*png, "");
    EXPECT_EQ(image.width, 64u);
    EXPECT_EQ(image.height, 64u);
    const std::uint8_t* p = image.at(10, 10);
    EXPECT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}), (std::array<int, 4>{0x11, 0x22, 0x33, 0x80}));

    report_own_player(player, OwnPlayer{(music / "none.mp3").string(), "t", "", "", true, 0, 0}, std::nullopt);
    EXPECT_EQ(game_cover_png(player), std::nullopt);
}

}  // namespace
}  // namespace corvanel
