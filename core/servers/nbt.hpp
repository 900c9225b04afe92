// The game's NBT format, read as a stream: typed, named tags, big-endian.
// Callers walk the compounds they know and skip everything else, so a file
// costs no memory beyond the values they keep. Every length is checked against
// the bytes left and nesting is bounded, since these files can arrive with an
// imported instance from anywhere.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

enum class NbtType : std::uint8_t {
    end = 0,
    byte_ = 1,
    short_ = 2,
    int_ = 3,
    long_ = 4,
    float_ = 5,
    double_ = 6,
    byte_array = 7,
    string = 8,
    list = 9,
    compound = 10,
    int_array = 11,
    long_array = 12,
};

// Containers deeper than this make a file unreadable.
inline constexpr int nbt_max_depth = 512;
// The most a compressed game file may grow to when inflated.
inline constexpr std::size_t nbt_max_inflated_bytes = 32u * 1024 * 1024;

struct NbtListHeader {
    NbtType element = NbtType::end;
    std::uint32_t count = 0;
};

class NbtReader {
public:
    explicit NbtReader(std::string_view bytes) : bytes_(bytes) {}

    // The root tag: it must be a compound; its name is read and dropped.
    // Afterwards the reader stands at the root's first entry (depth 1).
    Status enter_root();

    // The next entry of the compound the reader stands in: its type and name,
    // or NbtType::end when the compound is over (the reader leaves it).
    Result<NbtType> next_entry(std::string& name);

    // Enters a compound payload (after next_entry gave compound, or as a list element).
    Status enter_compound();
    // Reads a list payload's header; its elements follow.
    Result<NbtListHeader> read_list_header();

    // Payloads of the scalar kinds. Strings are modified UTF-8 (Java's form),
    // decoded leniently: whatever cannot be decoded becomes U+FFFD.
    Result<std::string> read_string();
    // A byte, short, int or long payload as a signed 64-bit number.
    Result<std::int64_t> read_integer(NbtType type);

    // Skips a payload of any type without keeping it.
    Status skip(NbtType type);

    std::size_t remaining() const { return bytes_.size() - pos_; }

private:
    Result<std::uint64_t> read_be(std::size_t width);
    Status take(std::size_t count);
    Status skip_at(NbtType type, int depth);

    std::string_view bytes_;
    std::size_t pos_ = 0;
    int depth_ = 0;  // compounds and lists entered and not yet left
};

// Java's modified UTF-8 to UTF-8: C0 80 is NUL, surrogate pairs join into one
// character; anything else that does not decode becomes U+FFFD.
std::string decode_modified_utf8(std::string_view bytes);

// One gzip stream, inflated whole; fails when it is broken, truncated or would
// grow beyond `limit` bytes.
Result<std::string> gunzip(std::string_view bytes, std::size_t limit = nbt_max_inflated_bytes);

}  // namespace corvanel
