#include "core/support/record.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <unordered_map>

namespace corvanel {
namespace {

struct Link {
    std::string kind;
    std::optional<std::string> image;
};

struct Measure {
    double value = 0;
    Json raw;
};

struct Sample {
    std::string id;
    std::uint32_t memory = 4096;
    std::optional<std::uint64_t> last_ms;
    std::int32_t offset = 0;
    bool on = true;
    std::vector<Link> links;
    std::map<std::string, std::uint64_t> sizes;
};

struct Tally {
    std::unordered_map<std::string, std::uint64_t> counts;
};

}  // namespace

template <>
inline constexpr auto fields<Tally> = record_fields("Tally", field("counts", &Tally::counts, required));

template <>
inline constexpr auto fields<Link> = record_fields("Link", field("kind", &Link::kind, required),
                                                   field("image", &Link::image));

template <>
inline constexpr auto fields<Measure> = record_fields("Measure", field("value", &Measure::value),
                                                      field("raw", &Measure::raw));

template <>
inline constexpr auto fields<Sample> = record_fields("Sample", field("id", &Sample::id, required),
                                                     field("memory", &Sample::memory),
                                                     field("last_ms", &Sample::last_ms),
                                                     field("offset", &Sample::offset), field("on", &Sample::on),
                                                     field("links", &Sample::links), field("sizes", &Sample::sizes));

namespace {

struct RejectCase {
    std::string text;
    std::string message;
};

TEST(StrictReader, RejectsWhatARecordMustNotHold) {
    const RejectCase cases[] = {
        {R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
        {R"({"memory":1})", "missing field `id` at line 1 column 12"},
        {R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
        {R"({"id":"a","memory":4096.0})", "invalid type: floating point `4096.0`, expected u32 at line 1 column 25"},
        {R"({"id":"a","memory":1e3})", "invalid type: floating point `1e3`, expected u32 at line 1 column 22"},
        {R"({"id":"a","memory":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 21"},
        {R"({"id":"a","memory":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 29"},
        {R"({"id":"a","offset":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 29"},
        {R"({"id":"a","on":"yes"})", "invalid type: string \"yes\", expected a boolean at line 1 column 20"},
        {R"({"id":"a","links":null})", "invalid type: null, expected a sequence at line 1 column 22"},
        {R"({"id":"a","links":[{"image":null}]})", "missing field `kind` at line 1 column 33"},
        {R"({"id":"a"} x)", "trailing characters at line 1 column 12"},
        {R"({"id":"a")", "EOF while parsing an object at line 1 column 9"},
        {"\"text\"", "invalid type: string \"text\", expected struct Sample at line 1 column 6"},
        {"[]", "invalid length 0, expected struct Sample with 7 elements at line 1 column 2"},
        {R"(["a",1,null,0,true,[],{},"extra"])",
         "invalid length 8, expected fewer elements in array at line 1 column 33"},
        {"{\n  \"id\": \"a\",\n  \"id\": \"b\"\n}", "duplicate field `id` at line 3 column 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = read_json_text<Sample>(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(), c.message);
    }
}

TEST(StrictReader, AcceptsDefaultsNullsUnknownKeysAndTheArrayForm) {
    auto minimal = read_json_text<Sample>(R"( {"id":"a","unknown":{"deep":[1,2]},"last_ms":null} )"
                                          "\n");
    ASSERT_TRUE(minimal) << minimal.error().text();
    EXPECT_EQ(minimal->memory, 4096u);
    EXPECT_FALSE(minimal->last_ms);
    EXPECT_TRUE(minimal->on);

    auto limits =
        read_json_text<Sample>(R"({"id":"a","memory":4294967295,"last_ms":18446744073709551615,"offset":-2147483648})");
    ASSERT_TRUE(limits) << limits.error().text();
    EXPECT_EQ(limits->memory, 4294967295u);
    EXPECT_EQ(*limits->last_ms, 18446744073709551615ull);
    EXPECT_EQ(limits->offset, INT32_MIN);

    auto array = read_json_text<Sample>(R"(["b", 12])");
    ASSERT_TRUE(array) << array.error().text();
    EXPECT_EQ(array->id, "b");
    EXPECT_EQ(array->memory, 12u);
    EXPECT_TRUE(array->on);

    auto link_array = read_json_text<Sample>(R"({"id":"a","links":[["spotify"]]})");
    ASSERT_TRUE(link_array) << link_array.error().text();
    EXPECT_EQ(link_array->links.at(0).kind, "spotify");
}

TEST(StrictReader, MapsKeepTheLaterOfRepeatedKeys) {
    auto read = read_json_text<Sample>(R"({"id":"a","sizes":{"b":1,"a":2,"b":3}})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sizes.at("b"), 3u);
    EXPECT_EQ(*write_json_compact(*read),
              R"({"id":"a","memory":4096,"last_ms":null,"offset":0,"on":true,"links":[],"sizes":{"a":2,"b":3}})");
}

TEST(StrictReader, HashMapsReadAndWriteAsOrderedMapsDo) {
    auto read = read_json_text<Tally>("{\"counts\":{\"b\":1,\"\xC3\xA9\":4,\"a\":2,\"B\":5,\"b\":3}}");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->counts.at("b"), 3u);
    EXPECT_EQ(*write_json_compact(*read), "{\"counts\":{\"B\":5,\"a\":2,\"b\":3,\"\xC3\xA9\":4}}");
    EXPECT_EQ(read_json_text<Tally>(R"({"counts":[]})").error().text(),
              "invalid type: sequence, expected a map at line 1 column 12");
}

TEST(StrictReader, AMemberReadKeepsTheNamedMembersAndChecksTheRest) {
    const std::string_view keys[] = {"a", "c"};
    const std::string text = R"({"a":1,"b":{"x":[1,{"y":"\u00e9"}]},"c":"t","a":[2],"d":null})";
    auto node = parse_json_strict_members(text, keys);
    ASSERT_TRUE(node) << node.error().text();
    ASSERT_EQ(node->members.size(), 3u);
    EXPECT_EQ(node->members[0].first, "a");
    EXPECT_EQ(node->members[1].first, "c");
    EXPECT_EQ(node->members[2].first, "a");
    EXPECT_EQ(node->members[2].second.items.at(0).text, "2");
    // Positions are those of the whole read.
    auto whole = parse_json_strict(text);
    ASSERT_TRUE(whole);
    EXPECT_EQ(node->members[1].second.pos.column, whole->members[2].second.pos.column);

    // A fault in a member left out fails as the whole read would, at the same place.
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    for (std::string broken :
         {std::string(R"({"b":{"x":[1,2})"), std::string(R"({"b":{"x" 1}})"), std::string(R"({"b":{1:2}})"),
          std::string(R"({"b":[1 2]})"), std::string(R"({"b":"\q"})"), std::string("{\"b\":[\"\xC3\x28\"]}"),
          std::string(R"({"b":[1e999]})"), std::string(R"({"b":[tru]})"), std::string(R"({"b":{}} x)"),
          "{\"b\":" + nested(127) + "}", std::string(R"([1,)")}) {
        SCOPED_TRACE(broken);
        auto full = parse_json_strict(broken);
        auto members = parse_json_strict_members(broken, keys);
        ASSERT_FALSE(full);
        ASSERT_FALSE(members);
        EXPECT_EQ(members.error().text(), full.error().text());
    }
}

TEST(StrictReader, LimitsNestingTo128Levels) {
    auto nested = [](int depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    EXPECT_TRUE(parse_json_strict(nested(127)));
    auto too_deep = parse_json_strict(nested(128));
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().text(), "recursion limit exceeded at line 1 column 128");
}

TEST(StrictReader, DecodesEscapesAndRefusesBrokenText) {
    auto node = parse_json_strict(R"("a\u00e9\ud83d\ude00\n")");
    ASSERT_TRUE(node);
    EXPECT_EQ(node->text, "a\xC3\xA9\xF0\x9F\x98\x80\n");
    EXPECT_FALSE(parse_json_strict("\"\xC3\x28\""));  // invalid UTF-8
    EXPECT_FALSE(parse_json_strict(R"("\udc00")"));   // lone low surrogate
    EXPECT_FALSE(parse_json_strict("01"));
    EXPECT_FALSE(parse_json_strict("\"a\tb\""));  // raw control character
    EXPECT_FALSE(parse_json_strict(""));
}

TEST(StrictReader, NumbersPastTheDoubleRangeFailClearly) {
    const RejectCase cases[] = {
        {R"({"value":1e400})", "number out of range at line 1 column 14"},
        {R"({"raw":[-1e400]})", "number out of range at line 1 column 14"},
        {R"({"raw":1.8e308})", "number out of range at line 1 column 14"},
        {"{\"raw\":1" + std::string(309, '0') + "}", "number out of range at line 1 column 317"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = read_json_text<Measure>(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(), c.message);
    }
    // A value too small for a double is zero, as every reader has it.
    auto tiny = read_json_text<Measure>(R"({"value":-1e-400,"raw":[1e-400,0.000e999999999999999999]})");
    ASSERT_TRUE(tiny) << tiny.error().text();
    EXPECT_EQ(tiny->value, 0.0);
    EXPECT_TRUE(std::signbit(tiny->value));
    EXPECT_EQ(dump_compact(tiny->raw), "[0.0,0.0]");
}

TEST(StrictReader, OpaqueNumbersKeepTheirKind) {
    auto read =
        read_json_text<Measure>(R"({"value":1.7976931348623157e308,"raw":[-9223372036854775808,18446744073709551615,)"
                                R"(18446744073709551616,123456789012345678901234567890,-0,2.50]})");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->value, 1.7976931348623157e308);
    EXPECT_TRUE(read->raw[0].is_number_integer());
    EXPECT_TRUE(read->raw[1].is_number_unsigned());
    EXPECT_TRUE(read->raw[2].is_number_float());
    EXPECT_EQ(dump_compact(read->raw),
              "[-9223372036854775808,18446744073709551615,1.8446744073709552e+19,1.2345678901234568e+29,0,2.5]");
}

// The window takes the user's locale, where the decimal mark may be a comma;
// strtod would then read "60.5" as 60.
TEST(StrictReader, NumbersReadTheSameUnderACommaLocale) {
    const char* comma_locale = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) && std::string(std::localeconv()->decimal_point) == ",") {
            comma_locale = name;
            break;
        }
    }
    if (!comma_locale) {
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a decimal comma is installed (scripts/setup.sh makes de_DE.UTF-8)";
    }
    EXPECT_EQ(std::strtod("60.5", nullptr), 60.0) << "the locale should bite strtod";
    auto read = read_json_text<Measure>(R"({"value":60.5,"raw":{"fov":0.25,"big":1.5e300}})");
    auto from_args = read_json_node<Measure>(json_node_from(Json{{"value", 60.5}}));
    std::setlocale(LC_ALL, "C");
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->value, 60.5);
    EXPECT_EQ(read->raw["fov"].get<double>(), 0.25);
    EXPECT_EQ(read->raw["big"].get<double>(), 1.5e300);
    ASSERT_TRUE(from_args);
    EXPECT_EQ(from_args->value, 60.5);
}

TEST(RecordWriter, PrettyLayoutEscapesAndDoubles) {
    Sample sample;
    sample.id = "q\"\\\x01\xC3\xA9";
    sample.links = {{"k", std::nullopt}};
    EXPECT_EQ(*write_json_pretty(sample),
              "{\n  \"id\": \"q\\\"\\\\\\u0001\xC3\xA9\",\n  \"memory\": 4096,\n  \"last_ms\": null,\n"
              "  \"offset\": 0,\n  \"on\": true,\n  \"links\": [\n    {\n      \"kind\": \"k\",\n"
              "      \"image\": null\n    }\n  ],\n  \"sizes\": {}\n}");
    EXPECT_EQ(dump_compact(*to_json_value(0.1)), "0.1");
    EXPECT_EQ(dump_compact(*to_json_value(60.0)), "60.0");
    EXPECT_EQ(dump_compact(*to_json_value(std::nan(""))), "null");
    EXPECT_EQ(to_json_value(std::filesystem::path("a\xFF")).error().text(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace corvanel
