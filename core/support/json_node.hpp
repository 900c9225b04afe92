// A strict JSON parser. It keeps what record readers need and nlohmann's DOM
// loses: members in file order with duplicates, the exact text of numbers, and
// the position of every value for error messages.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/support/error.hpp"

namespace corvanel {

using Json = nlohmann::ordered_json;

struct JsonPos {
    std::uint32_t line = 0;  // 0: the value did not come from text
    std::uint32_t column = 0;
};

struct JsonNode {
    enum class Kind { null, boolean, number, string, array, object };
    Kind kind = Kind::null;
    bool boolean = false;
    std::string text;  // a string's value, or a number exactly as written
    std::vector<JsonNode> items;
    std::vector<std::pair<std::string, JsonNode>> members;  // file order, duplicates kept
    std::vector<JsonPos> member_key_pos;                    // where each member's key ends
    JsonPos pos;                                            // where the value ends
    JsonPos end_pos;                                        // for containers: the closing bracket

    bool is_integer_text() const;  // a number without fraction or exponent
};

inline constexpr int json_max_depth = 128;

// Exactly one value, only JSON whitespace around it, nesting below 128 levels,
// and every number within the range of a double ("number out of range").
Result<JsonNode> parse_json_strict(std::string_view text);

// The same checks over the whole text, but of a top-level object only the
// members named in `keys` are kept: a few fields of a large record, read
// without building the rest.
Result<JsonNode> parse_json_strict_members(std::string_view text, std::span<const std::string_view> keys);

// The nearest double to a JSON number's text, whatever the process's locale
// (the window sets the user's, where "60.5" may read as 60). A value too small
// to hold reads as zero; one past the double range is none.
std::optional<double> json_number_to_double(std::string_view text);

// The same tree from an already parsed value (command arguments), without positions.
JsonNode json_node_from(const nlohmann::json& value);
JsonNode json_node_from(const Json& value);

// Back to nlohmann, for values kept opaque. Numbers keep their kind: an
// integer that fits 64 bits stays an integer, any other number is a double.
Json json_from_node(const JsonNode& node);

// A file of at most `limit` bytes read whole and parsed strictly; none when it
// is missing, larger, unreadable or no JSON.
std::optional<Json> read_json_file(const std::filesystem::path& path, std::uint64_t limit);

// The same value with the members of every object, at every level, in
// ascending byte order of their names: how generic values are written.
Json with_sorted_keys(const Json& value);

// " at line L column C" when the node came from text, else "".
std::string position_suffix(JsonPos pos);

// serde-style description of what was found: `string "abc"`, `integer `5``, `null`…
std::string describe_json_value(const JsonNode& node);

}  // namespace corvanel
