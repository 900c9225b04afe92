/*
 * Builds NBT data from the inside out: each nbt_ function returns a type number with a finished
 * payload, and the containers copy their children's payloads into their own. A payload holds
 * neither the tag's own type nor its name, so the enclosing compound or nbt_file writes those.
 * gzip and varint work on plain bytes and numbers.
 */
#include "tests/support/nbt_builder.hpp"

#include <zlib.h>

#include <bit>
#include <stdexcept>

namespace corvanel::testing {
namespace {

// Emits the low `width` bytes, highest first: 258 with width 4 gives 00 00 01 02.
std::string big_endian(std::uint64_t value, int width) {
    std::string out;
    for (int k = width - 1; k >= 0; --k) out.push_back(static_cast<char>((value >> (8 * k)) & 0xFF));
    return out;
}

std::string name_bytes(std::string_view name) { return big_endian(name.size(), 2) + std::string(name); }

}  // namespace

Tag nbt_byte(std::int8_t value) { return {1, big_endian(static_cast<std::uint8_t>(value), 1)}; }
Tag nbt_short(std::int16_t value) { return {2, big_endian(static_cast<std::uint16_t>(value), 2)}; }
Tag nbt_int(std::int32_t value) { return {3, big_endian(static_cast<std::uint32_t>(value), 4)}; }
Tag nbt_long(std::int64_t value) { return {4, big_endian(static_cast<std::uint64_t>(value), 8)}; }
Tag nbt_double(double value) { return {6, big_endian(std::bit_cast<std::uint64_t>(value), 8)}; }
Tag nbt_string(std::string_view text) { return {8, name_bytes(text)}; }

// Entries keep their order and duplicate names stay. A single byte entry "a" of 5 becomes 01 00 01
// 61 05, then the closing 00.
Tag nbt_compound(const std::vector<std::pair<std::string, Tag>>& entries) {
    Tag tag{nbt_compound_type, {}};
    for (const auto& [name, value] : entries) {
        tag.payload.push_back(static_cast<char>(value.type));
        tag.payload += name_bytes(name);
        tag.payload += value.payload;
    }
    tag.payload.push_back('\0');
    return tag;
}

// Items add only their payloads, so each must have the type given in `element_type`; nothing
// checks this.
Tag nbt_list(std::uint8_t element_type, const std::vector<Tag>& items) {
    Tag tag{nbt_list_type, {}};
    tag.payload.push_back(static_cast<char>(element_type));
    tag.payload += big_endian(items.size(), 4);
    for (const auto& item : items) tag.payload += item.payload;
    return tag;
}

std::string nbt_file(const Tag& root, std::string_view name) {
    return std::string(1, static_cast<char>(root.type)) + name_bytes(name) + root.payload;
}

std::string gzip(std::string_view bytes) {
    z_stream stream{};
    // Adding 16 to the window bits selects a gzip wrapper instead of a zlib one.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // Sized for the worst case, because the single Z_FINISH call below must end the stream.
    std::string out(deflateBound(&stream, bytes.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string varint(std::uint32_t value) {
    std::string out;
    // Seven bits a byte, lowest first, with the high bit set while more follow: 300 gives AC 02.
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
    return out;
}

}  // namespace corvanel::testing
