#include "core/servers/nbt.hpp"

#include <zlib.h>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

tl::unexpected<Error> truncated() { return fail("unexpected end of NBT data"); }

// The fewest bytes one element of a list of this type takes, so that a
// declared count can be checked against the bytes left before anything is read.
std::size_t min_payload_size(NbtType type) {
    switch (type) {
        case NbtType::byte_:
            return 1;
        case NbtType::short_:
            return 2;
        case NbtType::int_:
        case NbtType::float_:
        case NbtType::byte_array:
        case NbtType::int_array:
        case NbtType::long_array:
            return 4;
        case NbtType::long_:
        case NbtType::double_:
            return 8;
        case NbtType::string:
            return 2;
        case NbtType::list:
            return 5;
        case NbtType::compound:
            return 1;
        case NbtType::end:
            return 0;
    }
    return 0;
}

bool is_known_type(std::uint8_t type) { return type <= static_cast<std::uint8_t>(NbtType::long_array); }

// Reads one encoded character of modified UTF-8 at `i`: its code point and
// length, or none when the bytes there do not form one.
struct Decoded {
    std::uint32_t code_point = 0;
    std::size_t length = 0;
};

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

Decoded decode_one(std::string_view bytes, std::size_t i) {
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    unsigned char lead = at(i);
    std::size_t left = bytes.size() - i;
    if (lead < 0x80) return {lead, 1};
    if ((lead & 0xE0) == 0xC0 && left >= 2 && is_continuation(at(i + 1))) {
        std::uint32_t cp = ((lead & 0x1Fu) << 6) | (at(i + 1) & 0x3Fu);
        // Java writes NUL as C0 80; other overlong forms are not characters.
        if (cp >= 0x80 || cp == 0) return {cp, 2};
        return {};
    }
    if ((lead & 0xF0) == 0xE0 && left >= 3 && is_continuation(at(i + 1)) && is_continuation(at(i + 2))) {
        std::uint32_t cp = ((lead & 0x0Fu) << 12) | ((at(i + 1) & 0x3Fu) << 6) | (at(i + 2) & 0x3Fu);
        if (cp < 0x800) return {};
        return {cp, 3};
    }
    // Plain UTF-8 four-byte forms are taken as well.
    if ((lead & 0xF8) == 0xF0 && left >= 4 && is_continuation(at(i + 1)) && is_continuation(at(i + 2)) &&
        is_continuation(at(i + 3))) {
        std::uint32_t cp =
            ((lead & 0x07u) << 18) | ((at(i + 1) & 0x3Fu) << 12) | ((at(i + 2) & 0x3Fu) << 6) | (at(i + 3) & 0x3Fu);
        if (cp < 0x10000 || cp > 0x10FFFF) return {};
        return {cp, 4};
    }
    return {};
}

}  // namespace

std::string decode_modified_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        Decoded one = decode_one(bytes, i);
        if (one.length == 0) {
            append_utf8(out, 0xFFFD);
            ++i;
            continue;
        }
        i += one.length;
        std::uint32_t cp = one.code_point;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A high surrogate counts only with a low one right after it.
            if (i < bytes.size()) {
                Decoded low = decode_one(bytes, i);
                if (low.length == 3 && low.code_point >= 0xDC00 && low.code_point <= 0xDFFF) {
                    i += 3;
                    append_utf8(out, 0x10000 + ((cp - 0xD800) << 10) + (low.code_point - 0xDC00));
                    continue;
                }
            }
            cp = 0xFFFD;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        append_utf8(out, cp);
    }
    return out;
}

Status NbtReader::take(std::size_t count) {
    if (count > remaining()) return truncated();
    pos_ += count;
    return {};
}

Result<std::uint64_t> NbtReader::read_be(std::size_t width) {
    if (width > remaining()) return truncated();
    std::uint64_t value = 0;
    for (std::size_t k = 0; k < width; ++k) value = (value << 8) | static_cast<unsigned char>(bytes_[pos_ + k]);
    pos_ += width;
    return value;
}

Status NbtReader::enter_root() {
    auto type = TRY(read_be(1));
    if (type != static_cast<std::uint8_t>(NbtType::compound)) return fail("the NBT root is not a compound");
    TRY(read_string());
    depth_ = 1;
    return {};
}

Result<NbtType> NbtReader::next_entry(std::string& name) {
    auto type = TRY(read_be(1));
    if (!is_known_type(static_cast<std::uint8_t>(type))) return fail("unknown NBT tag type " + std::to_string(type));
    if (type == 0) {
        --depth_;
        return NbtType::end;
    }
    name = TRY(read_string());
    return static_cast<NbtType>(type);
}

Status NbtReader::enter_compound() {
    if (depth_ >= nbt_max_depth) return fail("NBT nested too deeply");
    ++depth_;
    return {};
}

Result<NbtListHeader> NbtReader::read_list_header() {
    auto type = TRY(read_be(1));
    if (!is_known_type(static_cast<std::uint8_t>(type))) return fail("unknown NBT tag type " + std::to_string(type));
    auto raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(TRY(read_be(4))));
    if (raw < 0) return fail("negative NBT list length");
    NbtListHeader header{static_cast<NbtType>(type), static_cast<std::uint32_t>(raw)};
    if (header.count == 0) return header;
    if (header.element == NbtType::end) return fail("an NBT list of end tags");
    if (header.count > remaining() / min_payload_size(header.element)) return truncated();
    return header;
}

Result<std::string> NbtReader::read_string() {
    auto length = TRY(read_be(2));
    if (length > remaining()) return truncated();
    std::string text = decode_modified_utf8(bytes_.substr(pos_, length));
    pos_ += length;
    return text;
}

Result<std::int64_t> NbtReader::read_integer(NbtType type) {
    switch (type) {
        case NbtType::byte_:
            return static_cast<std::int8_t>(TRY(read_be(1)));
        case NbtType::short_:
            return static_cast<std::int16_t>(TRY(read_be(2)));
        case NbtType::int_:
            return static_cast<std::int32_t>(TRY(read_be(4)));
        case NbtType::long_:
            return static_cast<std::int64_t>(TRY(read_be(8)));
        default:
            return fail("not a whole number");
    }
}

Status NbtReader::skip(NbtType type) { return skip_at(type, depth_); }

// Recursion is bounded by nbt_max_depth, whatever the file says.
Status NbtReader::skip_at(NbtType type, int depth) {
    auto sized_array = [&](std::size_t element) -> Status {
        auto raw = static_cast<std::int32_t>(static_cast<std::uint32_t>(TRY(read_be(4))));
        if (raw < 0) return fail("negative NBT array length");
        auto count = static_cast<std::uint64_t>(raw);
        if (count > remaining() / element) return truncated();
        return take(count * element);
    };
    switch (type) {
        case NbtType::end:
            return {};
        case NbtType::byte_:
        case NbtType::short_:
        case NbtType::int_:
        case NbtType::long_:
        case NbtType::float_:
        case NbtType::double_:
            return take(min_payload_size(type));
        case NbtType::byte_array:
            return sized_array(1);
        case NbtType::int_array:
            return sized_array(4);
        case NbtType::long_array:
            return sized_array(8);
        case NbtType::string: {
            auto length = TRY(read_be(2));
            return take(length);
        }
        case NbtType::list: {
            if (depth >= nbt_max_depth) return fail("NBT nested too deeply");
            auto header = TRY(read_list_header());
            for (std::uint32_t k = 0; k < header.count; ++k) TRY(skip_at(header.element, depth + 1));
            return {};
        }
        case NbtType::compound: {
            if (depth >= nbt_max_depth) return fail("NBT nested too deeply");
            for (;;) {
                auto entry = TRY(read_be(1));
                if (!is_known_type(static_cast<std::uint8_t>(entry)))
                    return fail("unknown NBT tag type " + std::to_string(entry));
                if (entry == 0) return {};
                auto name_length = TRY(read_be(2));
                TRY(take(name_length));
                TRY(skip_at(static_cast<NbtType>(entry), depth + 1));
            }
        }
    }
    return fail("unknown NBT tag type");
}

Result<std::string> gunzip(std::string_view bytes, std::size_t limit) {
    z_stream stream{};
    // 16 + window bits: a gzip header and trailer, nothing else.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return fail("cannot start inflating");
    std::string out;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    constexpr std::size_t piece = 64 * 1024;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (out.size() >= limit) {
            inflateEnd(&stream);
            return fail("the file inflates beyond " + std::to_string(limit) + " bytes");
        }
        std::size_t before = out.size();
        std::size_t grow = std::min(piece, limit - before);
        out.resize(before + grow);
        stream.next_out = reinterpret_cast<Bytef*>(out.data() + before);
        stream.avail_out = static_cast<uInt>(grow);
        status = inflate(&stream, Z_NO_FLUSH);
        out.resize(before + (grow - stream.avail_out));
        if (status == Z_STREAM_END) break;
        if (status != Z_OK) {
            inflateEnd(&stream);
            return fail(status == Z_BUF_ERROR ? "the gzip stream ends early" : "the gzip stream is damaged");
        }
    }
    inflateEnd(&stream);
    return out;
}

}  // namespace corvanel
