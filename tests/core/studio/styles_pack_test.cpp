/*
 * Builds the styles pack from a small made-up data folder and checks both the archive and the edit
 * to the instance's options.txt. A set of choices goes through write_styles_pack to get the
 * archive bytes alone, or through apply_studio_styles to store the pack in the instance and switch
 * it on. The order of that second path matters to the tests: choices are resolved first, then the
 * pack is written, then the options are read and changed. A failure therefore leaves behind just
 * what the earlier steps had done.
 */
#include "core/studio/styles_pack.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "core/instances/instance.hpp"
#include "core/studio/render.hpp"
#include "tests/core/studio/studio_fixtures.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::png_of;
using testing::read_text;
using testing::solid_image;
using testing::write_text;

// Forty hex digits, the length a pack file name must have to pass the source check.
const std::string pack_hex = "0123456789abcdef0123456789abcdef01234567";
// The line expected when options.txt had no resourcePacks line: vanilla is put in first so that
// the game's own pack stays listed.
const std::string enabled = R"(resourcePacks:["vanilla","file/Corvanel Styles.zip"])";

Source own(std::string look, std::optional<std::string> colour = std::nullopt) {
    return Source{OwnSource{std::move(look), std::move(colour)}};
}

// Names the archive that SetUp stores under pack_hex, so the totem picture comes from there and
// not from the game jar.
Source cached_pack() { return Source{PackSource{"local", "Pack", pack_hex}}; }

// The channels are copied into the result because p refers to the local image, which is gone after
// the return.
std::array<int, 4> first_pixel(const std::string& png) {
    auto image = decode_image(png);
    const auto* p = image->at(0, 0);
    return {p[0], p[1], p[2], p[3]};
}

// Each test gets its own folder tree with one game jar, one cached pack and an empty instance. The
// pictures differ in colour on purpose, so a single pixel tells which source a texture came from.
class StylesPack : public ::testing::Test {
protected:
    // Must stay ahead of data and instance, which are initialised from it in order of declaration.
    testing::TempDir root;
    fs::path data = root / "data";
    fs::path instance = root / "data/instances/survival";

    void SetUp() override {
        fs::path jar = data / "versions/1.21/1.21.jar";
        fs::create_directories(jar.parent_path());
        // Plain obsidian gives 40 and the jar's totem 128, against 1, 2, 3 in the cached pack. The
        // fire strip is 16 by 32, two square frames, and has an .mcmeta file beside it that has to
        // travel with it.
        testing::write_zip(
            jar, {
                     {"assets/minecraft/textures/block/obsidian.png", png_of(solid_image(2, 2, 40, 40, 40))},
                     {"assets/minecraft/textures/item/totem_of_undying.png", png_of(solid_image(2, 2, 128, 128, 128))},
                     {"assets/minecraft/textures/block/fire_0.png", png_of(solid_image(16, 32, 9, 9, 9))},
                     {"assets/minecraft/textures/block/fire_0.png.mcmeta", R"({"animation":{}})"},
                 });
        fs::create_directories(studio_cache_dir(data));
        testing::write_zip(studio_pack_path(data, pack_hex), {{"assets/minecraft/textures/item/totem_of_undying.png",
                                                               png_of(solid_image(1, 1, 1, 2, 3))}});
        fs::create_directories(instance);
    }

    // SetUp creates neither this file nor the pack, so finding one means the test or the call
    // under test made it.
    fs::path options() const { return instance / "options.txt"; }
    fs::path pack_file() const { return instance / "resourcepacks/Corvanel Styles.zip"; }
};

TEST_F(StylesPack, TheArchiveIsFixedInOrderTimeModeAndMethod) {
    // Listed as totem, obsidian, fire so that the sorted names expected below cannot simply be the
    // order written here.
    StudioChoices choices = {{"totem", cached_pack()}, {"obsidian", own("plain", "#ff0000")}, {"fire", own("low")}};
    auto zip = write_styles_pack(data, choices, std::nullopt);
    ASSERT_TRUE(zip) << zip.error().text();

    auto entries = testing::central_directory(*zip);
    std::vector<std::string> names;
    for (const auto& entry : entries) {
        names.push_back(entry.name);
        EXPECT_EQ(entry.method, 8) << entry.name;  // deflate
        // A DOS date packs year since 1980, month and day: 0x0021 is year 0, month 1, day 1, the
        // earliest valid date. A fixed value keeps the build time out of the bytes.
        EXPECT_EQ(entry.dos_date, 0x0021) << entry.name;
        EXPECT_EQ(entry.dos_time, 0x0000) << entry.name;
        EXPECT_EQ(entry.made_by_system, 3) << entry.name;  // Unix
        // For entries made on Unix the upper 16 bits hold the file mode, here a regular file with
        // permissions 644.
        EXPECT_EQ(entry.external >> 16, 0100644u) << entry.name;
    }
    // pack.mcmeta leads and the rest follow in path order; the fire animation's .mcmeta comes
    // along without being chosen by name.
    EXPECT_EQ(names, (std::vector<std::string>{"pack.mcmeta", "assets/minecraft/textures/block/fire_0.png",
                                               "assets/minecraft/textures/block/fire_0.png.mcmeta",
                                               "assets/minecraft/textures/block/obsidian.png",
                                               "assets/minecraft/textures/item/totem_of_undying.png"}));

    fs::path written = root / "styles.zip";
    write_text(written, *zip);
    auto archive = open_zip_file(written, "read");
    ASSERT_TRUE(archive);
    auto mcmeta = read_zip_entry(*archive, "pack.mcmeta");
    ASSERT_TRUE(mcmeta);
    EXPECT_EQ(mcmeta->size(), 192u);
    // The final line feed belongs to the text and is counted in the 192 bytes.
    EXPECT_EQ(*mcmeta, R"({
  "pack": {
    "description": "Corvanel Styles, made in the launcher's Studio",
    "pack_format": 34,
    "supported_formats": [34, 999],
    "min_format": 34,
    "max_format": 999
  }
}
)");
    // The cached pack's pixel, not the grey 128 that the jar has for the same path.
    EXPECT_EQ(first_pixel(*read_zip_entry(*archive, "assets/minecraft/textures/item/totem_of_undying.png")),
              (std::array<int, 4>{1, 2, 3, 255}));
    // Pure red has no green, so tinting the grey of 40 must bring the green channel down to 0.
    EXPECT_EQ(first_pixel(*read_zip_entry(*archive, "assets/minecraft/textures/block/obsidian.png"))[1], 0);

    // Built twice, the same bytes: nothing of the clock gets in.
    EXPECT_EQ(*write_styles_pack(data, choices, std::nullopt), *zip);
}

TEST_F(StylesPack, APickedTextureBeatsTheSlotThatHasIt) {
    // Both ids lead to block/obsidian.png. Had the slot won, the pixel would be tinted red; the
    // untouched 40, 40, 40 shows that the tex: choice did.
    StudioChoices choices = {{"obsidian", own("plain", "#ff0000")}, {"tex:block/obsidian.png", own("plain")}};
    auto zip = write_styles_pack(data, choices, std::nullopt);
    ASSERT_TRUE(zip) << zip.error().text();
    write_text(root / "styles.zip", *zip);
    auto archive = open_zip_file(root / "styles.zip", "read");
    EXPECT_EQ(first_pixel(*read_zip_entry(*archive, "assets/minecraft/textures/block/obsidian.png")),
              (std::array<int, 4>{40, 40, 40, 255}));
}

// An empty set of choices is an error, and it is reported before the resourcepacks folder or
// options.txt comes into being.
TEST_F(StylesPack, NoChoicesWritesNothing) {
    auto applied = apply_studio_styles(data, instance, {});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().text(), "Pick a style for at least one thing first.");
    EXPECT_FALSE(fs::exists(instance / "resourcepacks"));
    EXPECT_FALSE(fs::exists(options()));

    // A failing slot stops the build before anything is written, too.
    fs::remove_all(data / "versions");
    applied = apply_studio_styles(data, instance, {{"totem", own("plain")}});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().text(), "Play any Minecraft version once first: the Studio starts from its textures.");
    EXPECT_FALSE(fs::exists(instance / "resourcepacks"));
}

TEST_F(StylesPack, ChoicesThatNameNothingStillGiveAPackThatIsOn) {
    // An id that resolves to no slot is passed over instead of failing the build. The archive then
    // holds pack.mcmeta alone and is still switched on, which the options tests below use to get a
    // pack without any textures.
    ASSERT_TRUE(apply_studio_styles(data, instance, {{"nothing", own("plain")}, {"tex:gui/x.png", own("plain")}}));
    auto entries = testing::central_directory(read_text(pack_file()));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "pack.mcmeta");
    EXPECT_EQ(read_text(options()), enabled + "\n");
}

TEST_F(StylesPack, TheInstanceVersionChoosesTheJar) {
    fs::path other = data / "versions/1.8.9/1.8.9.jar";
    fs::create_directories(other.parent_path());
    testing::write_zip(other,
                       {{"assets/minecraft/textures/blocks/obsidian.png", png_of(solid_image(1, 1, 200, 200, 200))}});
    // Dated 1000 seconds after the epoch, this jar is older than the 1.21 one. Picking the newest
    // jar would give 40, so the 200 at the end can come only from following the instance's
    // version.
    struct timespec old_time[2] = {{1000, 0}, {1000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, other.c_str(), old_time, 0), 0);
    InstanceMeta meta;
    meta.id = "survival";
    meta.minecraft = "1.8.9";
    // Has to be saved before the styles are applied, since the version is handed over through the
    // instance folder and not as an argument.
    ASSERT_TRUE(save_instance_meta(instance, meta));
    ASSERT_TRUE(apply_studio_styles(data, instance, {{"obsidian", own("plain")}}));
    write_text(root / "copy.zip", read_text(pack_file()));
    auto archive = open_zip_file(root / "copy.zip", "read");
    // The texture was found under the old plural folder, blocks, yet is stored under block, the
    // slot's main path.
    EXPECT_EQ(first_pixel(*read_zip_entry(*archive, "assets/minecraft/textures/block/obsidian.png"))[0], 200);
}

TEST_F(StylesPack, OptionsTextGetsThePackLast) {
    // The pack's entry with its JSON quotes, ready to be put into a list.
    const std::string E = "\"file/Corvanel Styles.zip\"";
    struct Case {
        const char* what;
        std::optional<std::string> before;  // none: no options.txt
        std::string after;
    };
    // The pack is taken out wherever it stands and added once at the end, so "twice" shrinks from
    // three entries to two. Other lines keep their text and order, but line ends become a bare
    // line feed and a missing last one is added. A key counts only at the very start of a line,
    // and just the first such line is parsed, which is why the later "bad" one does no harm. An
    // existing list never gains vanilla, and the pack is also dropped from the incompatible list.
    std::vector<Case> cases = {
        {"missing", std::nullopt, enabled + "\n"},
        {"carriage returns", "ao:true\r\n\r\nresourcePacks:[\"vanilla\",\"file/x.zip\"]\r\nbare line\r\n",
         "ao:true\n\nresourcePacks:[\"vanilla\",\"file/x.zip\"," + E + "]\nbare line\n"},
        {"no final line feed", "ao:true", "ao:true\n" + enabled + "\n"},
        {"twice", "resourcePacks: [" + E + ",\"vanilla\"," + E + "] \t", enabled + "\n"},
        {"empty list", "resourcePacks:[]\n", "resourcePacks:[" + E + "]\n"},
        {"leading space", " resourcePacks:[\"x\"]\n", " resourcePacks:[\"x\"]\n" + enabled + "\n"},
        {"first line wins", "resourcePacks:[\"a\"]\nresourcePacks:bad\n",
         "resourcePacks:[\"a\"," + E + "]\nresourcePacks:bad\n"},
        {"incompatible", "incompatibleResourcePacks:[" + E + "]\nresourcePacks:[\"vanilla\"]\n",
         "incompatibleResourcePacks:[]\n" + enabled + "\n"},
        {"escapes", "resourcePacks:[\"a\\\"b\\u00e9\"]\n", "resourcePacks:[\"a\\\"bé\"," + E + "]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the result of the case before; without this "missing" would hold only as long as
        // it is the first case.
        fs::remove(options());
        if (c.before) write_text(options(), *c.before);
        auto applied = apply_studio_styles(data, instance, {{"nothing", own("plain")}});
        ASSERT_TRUE(applied) << applied.error().text();
        EXPECT_EQ(read_text(options()), c.after);
    }
}

TEST_F(StylesPack, OptionsTextThatCannotBeReadStaysUntouched) {
    std::string path = options().string();
    struct Case {
        const char* what;
        std::string text;
        std::string error;
    };
    std::vector<Case> cases = {
        {"bare word", "ao:true\nresourcePacks:vanilla\n",
         "options.txt: resourcePacks is not a list: expected value at line 1 column 1"},
        {"not strings", "resourcePacks:[1]\n",
         "options.txt: resourcePacks is not a list: invalid type: integer `1`, expected a string at line 1 column 2"},
        {"trailing text", "resourcePacks:[] x\n",
         "options.txt: resourcePacks is not a list: trailing characters at line 1 column 4"},
        {"bad incompatible list", "incompatibleResourcePacks:{}\n",
         "options.txt: incompatibleResourcePacks is not a list: invalid type: map, expected a sequence at line 1 "
         "column 2"},
        {"not UTF-8", "ao:\xff\n", "read " + path + ": stream did not contain valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removed so that the check at the end of the loop proves this call wrote the pack, not an
        // earlier one.
        fs::remove(pack_file());
        write_text(options(), c.text);
        auto applied = apply_studio_styles(data, instance, {{"nothing", own("plain")}});
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error().text(), c.error);
        EXPECT_EQ(read_text(options()), c.text);
        // The pack is written before the options are read, so it stays behind although the call
        // fails.
        EXPECT_TRUE(fs::is_regular_file(pack_file()));
    }

    fs::remove(options());
    // A folder in place of the file is a read error, not the same as a missing file, which would
    // be created.
    fs::create_directories(options());
    auto folder = apply_studio_styles(data, instance, {{"nothing", own("plain")}});
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text(), "read " + path + ": Is a directory");
    EXPECT_TRUE(fs::is_directory(options()));
}

TEST(PackListOption, FindsTheFirstExactLine) {
    // A longer name and another letter case come first as near misses; the fourth line is a second
    // match that must be ignored.
    std::vector<std::string> lines = {"resourcePacksX:[]", "ResourcePacks:[\"a\"]", "resourcePacks:[\"b\",\"c\"]",
                                      "resourcePacks:[\"d\"]"};
    auto found = find_pack_list_option("resourcePacks", lines);
    // Two layers: the outer result fails on a malformed list, the inner optional is empty when no
    // line has the key.
    ASSERT_TRUE(found && *found);
    // Line numbers here are indexes into the vector, counted from 0.
    EXPECT_EQ((*found)->line, 2u);
    EXPECT_EQ((*found)->entries, (std::vector<std::string>{"b", "c"}));
    auto absent = find_pack_list_option("incompatibleResourcePacks", lines);
    ASSERT_TRUE(absent);
    EXPECT_FALSE(*absent);
}

}  // namespace
}  // namespace corvanel
