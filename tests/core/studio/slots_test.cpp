/*
 * Checks the table of style slots, the lookup that turns an id into a slot, and a Source both as a
 * set of allowed values and as JSON. Each lookup or check yields a value or an error, and the
 * exact error text is part of what is compared. The tests keep no state between them and share
 * just the helper that builds an own Source.
 */
#include "core/studio/slots.hpp"

#include <gtest/gtest.h>

#include <map>

#include "core/studio/source.hpp"

namespace corvanel {
namespace {

TEST(StyleSlots, TableShape) {
    // The counts hang together: 12 + 9 + 3 + 15 + 7 + 1 gives the 47 slots, so a slot added to the
    // table changes this number, its group's and usually the path totals below.
    ASSERT_EQ(STYLE_SLOTS.size(), 47u);
    std::map<std::string, int> groups;
    std::size_t paths = 0, fallbacks = 0;
    for (const auto& slot : STYLE_SLOTS) {
        ++groups[slot.group];
        paths += slot.textures.size();
        for (const auto& t : slot.textures) fallbacks += t.fallbacks.size();
    }
    EXPECT_EQ(groups, (std::map<std::string, int>{
                          {"PvP", 12}, {"Weapons", 9}, {"Armour", 3}, {"Blocks", 15}, {"Screen", 7}, {"Effects", 1}}));
    EXPECT_EQ(paths, 122u);
    EXPECT_EQ(fallbacks, 77u);
}

TEST(ResolveStyleSlot, TableIdsAndTextureIds) {
    // A tex: id yields a slot with a single texture, whose fallback is the same file under the
    // plural folder, items for item.
    auto apple = resolve_style_slot("tex:item/apple.png");
    ASSERT_TRUE(apple);
    ASSERT_EQ(apple->textures.size(), 1u);
    EXPECT_EQ(apple->textures[0].path, "textures/item/apple.png");
    EXPECT_EQ(apple->textures[0].fallbacks, std::vector<std::string>{"textures/items/apple.png"});
    EXPECT_TRUE(resolve_style_slot("tex:block/stone.png"));
    EXPECT_EQ(resolve_style_slot("held")->preview_texture, "textures/item/diamond_sword.png");

    // Capitals, "..", a missing .png and the plural folder each refuse a tex: id. The prefix is
    // matched with case too, so TEX: goes to the table lookup and gets that message instead.
    std::vector<std::pair<std::string, std::string>> refused = {
        {"tex:Block/stone.png", "not a block or item texture: Block/stone.png"},
        {"tex:block/Stone.png", "not a block or item texture: block/Stone.png"},
        {"tex:block/../x.png", "not a block or item texture: block/../x.png"},
        {"tex:block/stone", "not a block or item texture: block/stone"},
        {"tex:blocks/stone.png", "not a block or item texture: blocks/stone.png"},
        {"tex:", "not a block or item texture: "},
        {"TEX:block/stone.png", "no style slot \"TEX:block/stone.png\""},
        {"Crystal", "no style slot \"Crystal\""},
    };
    for (const auto& [id, message] : refused) {
        SCOPED_TRACE(id);
        auto r = resolve_style_slot(id);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), message);
    }
}

Source own(std::string look, std::optional<std::string> colour = std::nullopt) {
    return Source{OwnSource{std::move(look), std::move(colour)}};
}

TEST(CheckStudioSource, LooksColoursAndPackFiles) {
    // The words small and low join in either order, parted by exactly one space, and low may
    // repeat; plain takes no second word.
    for (const char* look : {"plain", "clear", "low small", "small low", "low low"}) {
        SCOPED_TRACE(look);
        EXPECT_TRUE(check_studio_source(own(look)));
    }
    for (const char* look : {"", " small", "small ", "small  low", "plain small", "Small", "colour"}) {
        SCOPED_TRACE(look);
        auto r = check_studio_source(own(look));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "unknown look \"" + std::string(look) + "\"");
    }
    EXPECT_EQ(*parse_colour("#9a5cf0"), (Colour{0x9a, 0x5c, 0xf0}));
    EXPECT_EQ(*parse_colour("9A5CF0"), (Colour{0x9a, 0x5c, 0xf0}));
    // Three or eight digits, a second # and the non-hex g are refused, while the # itself and the
    // case of the digits are free.
    for (const char* colour : {"#abc", "##9a5cf0", "#9a5cf0ff", "#9a5cfg"}) {
        SCOPED_TRACE(colour);
        auto r = check_studio_source(own("plain", colour));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "not a colour: " + std::string(colour));
    }
    auto pack = [](std::string file) { return Source{PackSource{"local", "Pack", std::move(file)}}; };
    EXPECT_TRUE(check_studio_source(pack(std::string(40, 'A'))));
    // Wrong by one digit either way, then the right length of 40 with a last character that is not
    // hex.
    for (const std::string& file : {std::string(39, 'a'), std::string(41, 'a'), std::string(39, 'a') + "g"}) {
        auto r = check_studio_source(pack(file));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "not a pack file name");
    }
}

TEST(SourceJson, ReaderMessagesAndWrittenForm) {
    // Columns count from 1 and show where the reader noticed: a missing field at the closing
    // brace, a repeated one at the end of its second key (20), an unknown kind at the end of its
    // value (11).
    std::vector<std::pair<std::string, std::string>> refused = {
        {R"({"kind":"own"})", "missing field `look` at line 1 column 14"},
        {R"({"look":"plain"})", "missing field `kind` at line 1 column 16"},
        {R"({"kind":"own","kind":"own","look":"x"})", "duplicate field `kind` at line 1 column 20"},
        {R"({"kind":"x"})", "unknown variant `x`, expected `own` or `pack` at line 1 column 11"},
        {R"({"kind":"pack","project":"p","title":"t"})", "missing field `file` at line 1 column 41"},
    };
    for (const auto& [text, message] : refused) {
        SCOPED_TRACE(text);
        auto r = read_json_text<Source>(text);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), message);
    }
    // Field order is free and unknown fields are skipped; writing puts kind first and spells out
    // an absent colour as null.
    auto read = read_json_text<Source>(R"({"look":"clear","other":1,"kind":"own"})");
    ASSERT_TRUE(read);
    EXPECT_EQ(*write_json_compact(*read), R"({"kind":"own","look":"clear","colour":null})");
}

}  // namespace
}  // namespace corvanel
