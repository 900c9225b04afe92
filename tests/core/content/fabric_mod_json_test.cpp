/*
 * Checks which fabric.mod.json texts are accepted and what is read from them, first as plain
 * strings and then from inside jars. The table pairs each text with the id expected from it, or
 * with none when the text must be refused. The jar test then separates two questions that can have
 * different answers: whether a jar holds the file, and whether that file can be read.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "core/content/jar_meta.hpp"
#include "tests/core/content/jar_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using namespace corvanel::testing;

// fabric.mod.json texts and whether Fabric Loader's JSON reader (a GSON
// JsonReader that is not lenient) takes them; "id" is what is read then.
TEST(FabricModJson, ReadsWhatFabricLoaderReads) {
    struct Case {
        std::string title;
        std::string text;
        // Empty means that parsing has to fail, not that the object merely lacks an id.
        std::optional<std::string> id;
        std::string description = {};
    };
    // The first group bends strict JSON only inside strings, before the root object or after it,
    // and is accepted. The comments, quotes, commas and names in the second group break the
    // grammar itself and are refused, as are an unknown escape, a root that is no object and text
    // that ends early.
    const Case cases[] = {
        {"strict JSON", R"({"id":"plain","description":"x"})", "plain", "x"},
        // As make_bubbles_pop 0.2.0 writes its description: a line break typed into the string.
        {"a raw line break inside a string",
         "{\"id\":\"make_bubbles_pop\",\"description\":\"Bubbles pop\nat the top\"}", "make_bubbles_pop",
         "Bubbles pop\nat the top"},
        {"a raw tab, carriage return and other control characters",
         "{\"id\":\"tabs\",\"description\":\"a\tb\r\nc\x01\"}", "tabs", "a\tb\r\nc\x01"},
        {"a backslash before a line break is that line break", "{\"id\":\"cont\",\"description\":\"a\\\nb\"}", "cont",
         "a\nb"},
        {"a leading byte order mark", "\xEF\xBB\xBF{\"id\":\"bom\"}", "bom"},
        {"bytes that are not UTF-8 read as U+FFFD", "{\"id\":\"bytes\",\"description\":\"caf\xE9\"}", "bytes",
         "caf\xEF\xBF\xBD"},
        {"text after the root object is never read", "{\"id\":\"trailing\"}\n// notes\n{", "trailing"},
        {"braces inside strings do not end the object", R"({"description":"}{","id":"braces"} x)", "braces", "}{"},
        {"a line comment", "{\n// the id\n\"id\":\"c\"}", std::nullopt},
        {"a block comment", "{/* id */\"id\":\"c\"}", std::nullopt},
        {"a hash comment", "{# id\n\"id\":\"c\"}", std::nullopt},
        {"single quotes", "{'id':'c'}", std::nullopt},
        {"a trailing comma", R"({"id":"c",})", std::nullopt},
        {"an unquoted name", R"({id:"c"})", std::nullopt},
        {"an unknown escape", R"({"id":"c\q"})", std::nullopt},
        {"a root that is no object", R"(["id"])", std::nullopt},
        {"cut short", R"({"id":"c")", std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        auto node = parse_fabric_mod_json_text(c.text);
        // Stops the test on a mismatch, because the lines below dereference `node` and need it to
        // hold a value whenever an id is expected.
        ASSERT_EQ(node.has_value(), c.id.has_value());
        if (!node) continue;
        EXPECT_EQ(json_string_member(*node, "id"), c.id);
        // A missing description counts as empty, so cases that are only about the id can leave
        // that field out.
        EXPECT_EQ(json_string_member(*node, "description").value_or(""), c.description);
    }
}

// A jar is read the same way, and one whose fabric.mod.json cannot be read
// still counts as holding one.
TEST(FabricModJson, JarsAreReadLenientlyAndDamagedOnesStillHoldTheFile) {
    TempDir dir;
    write_mod_jar(dir / "bubbles.jar", "{\"id\":\"make_bubbles_pop\",\"description\":\"Bubbles pop\nat the top\"}");
    write_damaged_mod_jar(dir / "damaged.jar");
    // This archive is intact and only its JSON is refused, whereas damaged.jar holds valid JSON
    // that cannot be extracted. Both must give the same pair of answers below: not readable, yet
    // present.
    write_mod_jar(dir / "commented.jar", "{// the id\n\"id\":\"c\"}");
    write_zip(dir / "forge.jar", {{"META-INF/mods.toml", "x"}});

    auto bubbles = read_fabric_mod_json(dir / "bubbles.jar");
    ASSERT_TRUE(bubbles);
    EXPECT_EQ(json_string_member(*bubbles, "id"), "make_bubbles_pop");
    EXPECT_TRUE(has_fabric_mod_json(dir / "bubbles.jar"));

    for (const char* name : {"damaged.jar", "commented.jar"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(read_fabric_mod_json(dir / name).has_value());
        EXPECT_TRUE(has_fabric_mod_json(dir / name));
    }
    EXPECT_FALSE(has_fabric_mod_json(dir / "forge.jar"));
    // A path with no file behind it answers false, just like an archive without the entry, so
    // callers need no check of their own first.
    EXPECT_FALSE(has_fabric_mod_json(dir / "missing.jar"));
}

}  // namespace
}  // namespace corvanel
