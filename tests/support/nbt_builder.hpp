// NBT files for tests: tags built as values, written big-endian as the game
// does, and gzip for the compressed forms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel::testing {

struct Tag {
    std::uint8_t type = 0;
    std::string payload;
};

Tag nbt_byte(std::int8_t value);
Tag nbt_short(std::int16_t value);
Tag nbt_int(std::int32_t value);
Tag nbt_long(std::int64_t value);
Tag nbt_double(double value);
Tag nbt_string(std::string_view text);  // bytes written as they are
Tag nbt_compound(const std::vector<std::pair<std::string, Tag>>& entries);
Tag nbt_list(std::uint8_t element_type, const std::vector<Tag>& items);

inline constexpr std::uint8_t nbt_compound_type = 10;
inline constexpr std::uint8_t nbt_list_type = 9;

// A whole file: the root tag with its name.
std::string nbt_file(const Tag& root, std::string_view name = "");

std::string gzip(std::string_view bytes);

// The protocol's VarInt, written independently of the code under test.
std::string varint(std::uint32_t value);

}  // namespace corvanel::testing
