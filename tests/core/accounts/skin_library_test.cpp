/*
 * Exercises the library of skin and cape images kept in a data folder: header checks, adding,
 * removing, choosing the active cape, and the file names made from image ids. Each call gets the
 * folder path and no library object, so state passes from one call to the next through
 * library.json and the image files beside it. The fixture gives its tests a temporary folder each
 * and a clock they can set, and the tests read the results back through load_skin_library or from
 * the raw files.
 */
#include "core/accounts/skin_library.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "tests/core/accounts/png_header.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::png_header;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

struct SkinLibraryFiles : ::testing::Test {
    TempDir data;
    std::uint64_t now = 1'700'000'000'000;
    // Reads now at each call, so a test moves time by assigning it; added_ms and the name of a
    // damaged copy come from here.
    WallClock clock = [this] { return now; };

    fs::path skins() const { return data / "skins"; }
    std::string error_of(const Status& status) const { return status ? "(ok)" : status.error().text(); }
    template <class T>
    std::string error_of(const Result<T>& result) const {
        return result ? "(ok)" : result.error().text();
    }
};

TEST(SkinImages, HeaderChecksAndTheSkinSizeRule) {
    std::string header = png_header(64, 64);
    EXPECT_TRUE(check_skin_image(header));  // 24 bytes are enough
    EXPECT_TRUE(check_skin_image(png_header(64, 32)));
    EXPECT_TRUE(check_skin_image(png_header(64, 64, 5 << 20)));  // no byte limit for skins

    std::string wrong_chunk = header;
    wrong_chunk[12] = 'i';
    std::string wrong_signature = header;
    wrong_signature[1] = 'p';
    for (const std::string& bytes : {header.substr(0, 23), wrong_chunk, wrong_signature, std::string()}) {
        auto checked = check_skin_image(bytes);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().text(), "A skin must be a PNG image.");
    }
    EXPECT_EQ(check_skin_image(png_header(64, 128)).error().text(),
              "A skin must be 64 by 64 pixels (or the old 64 by 32); this image is 64 by 128.");
    EXPECT_EQ(check_skin_image(png_header(4294967295u, 64)).error().text(),
              "A skin must be 64 by 64 pixels (or the old 64 by 32); this image is 4294967295 by 64.");
}

// A frame is half as tall as the image is wide, and the height must hold a whole number of them, 1
// to 128. At 2048 wide a frame is 1024 tall, so 131072 makes 128; at 64 wide, 4128 / 32 = 129 is
// one too many and 48 / 32 is one and a half.
TEST_F(SkinLibraryFiles, CapeGeometryDecidesFramesAndFrameTime) {
    struct Case {
        std::uint32_t width, height;
        std::optional<std::uint32_t> given;
        bool accepted;
        std::optional<std::uint32_t> frame_ms;
    };
    // With two or more frames the time is kept between 20 and 1000 ms, so 0 becomes 20 and 5000
    // becomes 1000, and no given time means 100.
    const Case cases[] = {
        {64, 32, 500, true, std::nullopt},  // one frame: the given time is dropped
        {64, 64, std::nullopt, true, 100},
        {64, 64, 0, true, 20},
        {64, 64, 5000, true, 1000},
        {64, 64, 37, true, 37},
        {2048, 131072, 50, true, 50},         // 128 frames
        {64, 4128, std::nullopt, false, {}},  // 129 frames
        {62, 31, std::nullopt, false, {}},
        {65, 64, std::nullopt, false, {}},
        {2050, 1025, std::nullopt, false, {}},
        {64, 48, std::nullopt, false, {}},
        {64, 16, std::nullopt, false, {}},
        {0, 0, std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto cape = add_cape(data.path(), png_header(c.width, c.height), "c", c.given, clock);
        ASSERT_EQ(bool(cape), c.accepted) << error_of(cape);
        if (cape) {
            EXPECT_EQ(cape->frame_ms, c.frame_ms);
        } else {
            EXPECT_EQ(cape.error().text(),
                      "A cape image must be twice as wide as tall (at least 64 by 32), or such frames stacked; "
                      "this one is " +
                          std::to_string(c.width) + " by " + std::to_string(c.height) + ".");
        }
    }
    EXPECT_EQ(add_cape(data.path(), "GIF89a", "c", std::nullopt, clock).error().text(), "A cape must be a PNG image.");
}

TEST_F(SkinLibraryFiles, CapesMayBeEightMebibytesAndNoMore) {
    // 8 x 1024 x 1024 = 8388608 bytes is the last accepted size; one byte more is refused.
    auto at_limit = add_cape(data.path(), png_header(64, 32, 8'388'608), "big", std::nullopt, clock);
    ASSERT_TRUE(at_limit) << error_of(at_limit);
    EXPECT_EQ(fs::file_size(*cape_file_path(data.path(), at_limit->id)), 8'388'608u);

    EXPECT_EQ(error_of(add_cape(data.path(), png_header(64, 32, 8'388'609), "big", std::nullopt, clock)),
              "That cape is larger than 8 MB.");
    // The geometry rule speaks first.
    EXPECT_EQ(error_of(add_cape(data.path(), png_header(64, 48, 8'388'609), "big", std::nullopt, clock)),
              "A cape image must be twice as wide as tall (at least 64 by 32), or such frames stacked; this one is "
              "64 by 48.");
}

TEST_F(SkinLibraryFiles, AddStoresTheBytesUnderTheirDigestAndWritesTheLibrary) {
    std::string bytes = png_header(64, 64);
    auto skin = add_skin(data.path(), bytes, "  Steve  ", "Slim", clock);
    ASSERT_TRUE(skin) << error_of(skin);
    EXPECT_EQ(skin->id, image_id(bytes));
    EXPECT_EQ(skin->id.size(), 16u);
    EXPECT_EQ(skin->name, "Steve");
    EXPECT_EQ(skin->variant, "classic");  // only exactly "slim" is slim
    EXPECT_EQ(read_text(skins() / ("skin-" + skin->id + ".png")), bytes);

    now += 5;
    // This cape has one frame, so the 40 is dropped and frame_ms is written as null below.
    auto cape = add_cape(data.path(), png_header(64, 32), "", 40, clock);
    ASSERT_TRUE(cape);
    // The whole text is compared, so key order, two-space indents, explicit nulls and the absence
    // of a final newline are part of the format.
    EXPECT_EQ(read_text(skins() / "library.json"),
              "{\n"
              "  \"skins\": [\n"
              "    {\n"
              "      \"id\": \"" +
                  skin->id +
                  "\",\n"
                  "      \"name\": \"Steve\",\n"
                  "      \"variant\": \"classic\",\n"
                  "      \"added_ms\": 1700000000000\n"
                  "    }\n"
                  "  ],\n"
                  "  \"capes\": [\n"
                  "    {\n"
                  "      \"id\": \"" +
                  cape->id +
                  "\",\n"
                  "      \"name\": \"\",\n"
                  "      \"added_ms\": 1700000000005,\n"
                  "      \"frame_ms\": null\n"
                  "    }\n"
                  "  ],\n"
                  "  \"active_cape\": null\n"
                  "}");
}

TEST_F(SkinLibraryFiles, AddingAnImageAgainMovesItFirstWithTheNewNameAndTime) {
    std::string a = png_header(64, 64), b = png_header(64, 32);
    ASSERT_TRUE(add_skin(data.path(), a, "first", "slim", clock));
    now += 1;
    ASSERT_TRUE(add_skin(data.path(), b, "other", "slim", clock));
    now += 1;
    // The id comes from the bytes, so this finds the first entry, replaces its name, variant and
    // time, and puts it before "other".
    ASSERT_TRUE(add_skin(data.path(), a, "again", "classic", clock));
    auto library = load_skin_library(data.path());
    ASSERT_EQ(library.skins.size(), 2u);
    EXPECT_EQ(library.skins[0].name, "again");
    EXPECT_EQ(library.skins[0].variant, "classic");
    EXPECT_EQ(library.skins[0].added_ms, now);
    EXPECT_EQ(library.skins[1].name, "other");
}

TEST_F(SkinLibraryFiles, NamesAreTrimmedThenCutToFortyCharacters) {
    struct Case {
        std::string given, stored;
    };
    const Case cases[] = {
        {"   \t\n", ""},
        {std::string(50, 'x'), std::string(40, 'x')},
        {std::string(39, 'x') + " y", std::string(39, 'x') + " "},  // the 40th character is a space and stays
        {"\u3000 name \u00a0", "name"},                             // Unicode white space, not just ASCII
    };
    // é takes two bytes in UTF-8, so 50 of them are 100 bytes and the cut leaves 80; counting
    // bytes would keep only 20 letters.
    std::string fifty_e;
    for (int i = 0; i < 50; ++i) fifty_e += "é";
    std::string forty_e;
    for (int i = 0; i < 40; ++i) forty_e += "é";
    std::uint32_t height = 32;
    // Each call raises the height by 32, from 64 up, which gives a valid cape with one more frame
    // and so a new image. With the same image the calls would keep replacing one entry.
    auto check = [&](const std::string& given, const std::string& stored) {
        SCOPED_TRACE(given);
        auto cape = add_cape(data.path(), png_header(64, height += 32), given, std::nullopt, clock);
        ASSERT_TRUE(cape) << error_of(cape);
        EXPECT_EQ(cape->name, stored);
    };
    for (const Case& c : cases) check(c.given, c.stored);
    check(fifty_e, forty_e);  // code points, not bytes
}

TEST_F(SkinLibraryFiles, ADamagedLibraryReadsEmptyAndIsKeptBeforeTheNextSave) {
    ASSERT_TRUE(add_skin(data.path(), png_header(64, 64), "old", "slim", clock));
    std::string old_image = "skin-" + image_id(png_header(64, 64)) + ".png";
    std::string damaged = R"({"skins":[{"id":"ab","name":"x","variant":"slim"}]})";  // no added_ms
    write_text(skins() / "library.json", damaged);
    EXPECT_TRUE(load_skin_library(data.path()).skins.empty());

    // Adding is what sets the damaged text aside, and the clock value becomes the suffix of its
    // name.
    now = 42;
    auto skin = add_skin(data.path(), png_header(64, 32), "new", "slim", clock);
    ASSERT_TRUE(skin) << error_of(skin);
    auto library = load_skin_library(data.path());
    ASSERT_EQ(library.skins.size(), 1u);
    EXPECT_EQ(library.skins[0].name, "new");
    EXPECT_EQ(read_text(skins() / "library.json.damaged-42"), damaged);
    EXPECT_TRUE(fs::exists(skins() / old_image));  // images of lost entries stay

    // Different kinds of damage: a list at the top, text after the end, null for a list, a
    // repeated key, a frame time of 2^32, one past the 32-bit range, and a time written as 1.0.
    // Reading gives no skins and reports no failure.
    for (std::string text : {"", "[]", "{} x", R"({"capes":null})", R"({"skins":[],"skins":[]})",
                             R"({"capes":[{"id":"a","name":"n","added_ms":1,"frame_ms":4294967296}]})",
                             R"({"skins":[{"id":"a","name":"n","variant":"v","added_ms":1.0}]})"}) {
        SCOPED_TRACE(text);
        write_text(skins() / "library.json", text);
        EXPECT_TRUE(load_skin_library(data.path()).skins.empty());
    }
}

TEST_F(SkinLibraryFiles, ReadingIsLenientWhereTheFormatAllows) {
    // Unknown keys, another key order and white space after the end are accepted. The variant is
    // kept as read, unlike in add_skin, which turns what is not "slim" into "classic".
    write_text(skins() / "library.json",
               R"({"other":{"deep":[1]},"active_cape":"c1","skins":[{"added_ms":7,"variant":"any","name":"n","id":"a"}],
                   "capes":[{"id":"c1","name":"c","added_ms":0}]}  )"
               "\n");
    auto library = load_skin_library(data.path());
    ASSERT_EQ(library.skins.size(), 1u);
    EXPECT_EQ(library.skins[0].variant, "any");
    ASSERT_EQ(library.capes.size(), 1u);
    EXPECT_FALSE(library.capes[0].frame_ms);
    EXPECT_EQ(library.active_cape, "c1");

    write_text(skins() / "library.json", R"({"skins":[{"id":"a","name":"n","variant":"slim","added_ms":1}]})");
    library = load_skin_library(data.path());
    EXPECT_EQ(library.skins.size(), 1u);  // no capes key: no capes
    EXPECT_TRUE(library.capes.empty());
    EXPECT_FALSE(library.active_cape);
}

TEST_F(SkinLibraryFiles, RemovingAndChoosingTheActiveCape) {
    auto one = add_cape(data.path(), png_header(64, 32), "one", std::nullopt, clock);
    auto two = add_cape(data.path(), png_header(64, 64), "two", std::nullopt, clock);
    ASSERT_TRUE(one && two);

    EXPECT_EQ(error_of(set_active_cape(data.path(), "ffff")), "That cape is no longer in the library.");
    ASSERT_TRUE(set_active_cape(data.path(), one->id));
    // Repeated now that a cape is chosen: a refused choice must leave the earlier one in place.
    EXPECT_EQ(error_of(set_active_cape(data.path(), "ffff")), "That cape is no longer in the library.");
    EXPECT_EQ(load_skin_library(data.path()).active_cape, one->id);

    ASSERT_TRUE(remove_cape(data.path(), two->id));  // another cape: the choice stays
    EXPECT_EQ(load_skin_library(data.path()).active_cape, one->id);
    EXPECT_FALSE(fs::exists(skins() / ("cape-" + two->id + ".png")));

    ASSERT_TRUE(remove_cape(data.path(), one->id));
    auto library = load_skin_library(data.path());
    EXPECT_FALSE(library.active_cape);
    EXPECT_TRUE(library.capes.empty());

    ASSERT_TRUE(remove_cape(data.path(), "0123abcd"));  // well formed, never stored
    ASSERT_TRUE(remove_skin(data.path(), ""));
    // The same bytes give the same id, so one->id is valid again after the removal.
    ASSERT_TRUE(add_cape(data.path(), png_header(64, 32), "one", std::nullopt, clock));
    ASSERT_TRUE(set_active_cape(data.path(), one->id));
    ASSERT_TRUE(set_active_cape(data.path(), std::nullopt));
    EXPECT_FALSE(load_skin_library(data.path()).active_cape);

    EXPECT_EQ(error_of(remove_skin(data.path(), "../x")), "bad skin id");
    EXPECT_EQ(error_of(remove_cape(data.path(), "a.b")), "bad cape id");
}

// An id goes straight into a file name, so only hex digits of either case pass; a dot, slash or
// space gives an error in place of a path.
TEST(SkinPaths, OnlyHexIdsBecomeFileNames) {
    fs::path data = "/data";
    EXPECT_EQ(*skin_file_path(data, ""), data / "skins" / "skin-.png");
    EXPECT_EQ(*skin_file_path(data, "ABCdef0123"), data / "skins" / "skin-ABCdef0123.png");
    EXPECT_EQ(*cape_file_path(data, "00"), data / "skins" / "cape-00.png");
    // The length 3 keeps the zero byte in the string. Without it the string would end at "a",
    // which is a valid id.
    for (std::string id : std::vector<std::string>{"a.b", "a/b", "..", "g", "ab ", std::string("a\0b", 3)}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(skin_file_path(data, id).error().text(), "bad skin id");
        EXPECT_EQ(cape_file_path(data, id).error().text(), "bad cape id");
    }
}

TEST_F(SkinLibraryFiles, TheActiveCapeFileNeedsARegularFile) {
    EXPECT_FALSE(active_cape_file(data.path()));
    auto cape = add_cape(data.path(), png_header(64, 64), "c", 250, clock);
    ASSERT_TRUE(cape && set_active_cape(data.path(), cape->id));
    auto active = active_cape_file(data.path());
    ASSERT_TRUE(active);
    EXPECT_EQ(active->first, skins() / ("cape-" + cape->id + ".png"));
    EXPECT_EQ(active->second, 250u);

    // The library still names the cape, so the result depends on what is on disk: first nothing at
    // that path, then a folder.
    fs::remove(active->first);
    EXPECT_FALSE(active_cape_file(data.path()));
    fs::create_directory(active->first);
    EXPECT_FALSE(active_cape_file(data.path()));

    // An id no entry has, but whose image is there: the path, no frame time.
    write_text(skins() / "cape-beef.png", "x");
    // The id beef is made of hex digits, so it gives a path; with no entry there is no frame time
    // to return.
    write_text(skins() / "library.json", R"({"active_cape":"beef"})");
    active = active_cape_file(data.path());
    ASSERT_TRUE(active);
    EXPECT_EQ(active->first, skins() / "cape-beef.png");
    EXPECT_FALSE(active->second);
    write_text(skins() / "library.json", R"({"active_cape":"../beef"})");
    EXPECT_FALSE(active_cape_file(data.path()));
}

TEST_F(SkinLibraryFiles, ChangesAtTheSameTimeLoseNothing) {
    constexpr int threads = 8;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            // Each image must differ, since equal ones merge into one entry. The heights run from
            // 32 to 32 x 48 = 1536, at most 48 frames, and the skins from 24 to 24 + 47 = 71
            // bytes.
            for (std::uint32_t i = 0; i < 6; ++i) {
                std::uint32_t height = 32 * (1 + t * 6 + i);
                (void)add_cape(data.path(), png_header(64, height), "c", std::nullopt, clock);
                (void)add_skin(data.path(), png_header(64, 64, 24 + t * 6 + i), "s", "slim", clock);
            }
        });
    }
    for (auto& worker : workers) worker.join();
    auto library = load_skin_library(data.path());
    // An add has to read the library, change it and write it back. If two overlapped, the later
    // write would drop the other's entry and a count would fall below 8 x 6 = 48.
    EXPECT_EQ(library.capes.size(), threads * 6u);
    EXPECT_EQ(library.skins.size(), threads * 6u);
}

}  // namespace
}  // namespace corvanel
