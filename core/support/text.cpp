/*
 * Handles text as UTF-8 bytes. One strict decoder underlies validation, repair, trimming and word
 * splitting, and each caller decides what a malformed byte means: validation fails, repair
 * replaces it, trimming stops and a word ends. Functions that return a view hand back part of the
 * caller's bytes, so those must outlive the result. Truncation looks only at lead bytes, and the
 * case functions touch only A to Z.
 */
#include "core/support/text.hpp"

#include <algorithm>
#include <cstring>
#include <functional>

namespace corvanel {
namespace {

// Decodes one character at `at`; returns its length, or 0 when the bytes there
// are not a well-formed UTF-8 sequence (overlongs and surrogates included).
std::size_t decode(std::string_view text, std::size_t at, std::uint32_t& code) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // The position must lie inside the text; only the rest of the sequence is checked against the
    // end.
    unsigned char first = byte(at);
    std::size_t length;
    std::uint32_t min;
    if (first < 0x80) {
        code = first;
        return 1;
    } else if ((first & 0xE0) == 0xC0) {
        // min is the smallest code that needs this many bytes; a smaller result below is an
        // overlong form.
        length = 2, code = first & 0x1F, min = 0x80;
    } else if ((first & 0xF0) == 0xE0) {
        length = 3, code = first & 0x0F, min = 0x800;
    } else if ((first & 0xF8) == 0xF0) {
        length = 4, code = first & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = byte(at + i);
        if ((next & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the euro
        // sign.
        code = (code << 6) | (next & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::size_t next_code_point(std::string_view text, std::size_t at, std::uint32_t& code) {
    if (std::size_t length = decode(text, at, code)) return length;
    // A bad byte still advances by one, so a caller's loop always ends. A real U+FFFD in the text
    // returns length 3, which tells the two apart.
    code = 0xFFFD;
    return 1;
}

bool is_valid_utf8(std::string_view text) {
    std::uint32_t code;
    for (std::size_t at = 0; at < text.size();) {
        // Eight ASCII bytes at a time: long logs are almost all ASCII.
        std::uint64_t word;
        // The mask tests the top bit of all eight bytes at once, whatever the byte order, and
        // memcpy allows any alignment. One non-ASCII byte sends the loop to decode for a single
        // character.
        if (at + 8 <= text.size() && (std::memcpy(&word, text.data() + at, 8), (word & 0x8080808080808080u) == 0)) {
            at += 8;
            continue;
        }
        std::size_t length = decode(text, at, code);
        if (length == 0) return false;
        at += length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::uint32_t code;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = decode(text, at, code);
        if (length == 0) {
            out += "\xEF\xBF\xBD";
            // Moves on by one byte, so each bad byte gets its own mark: a cut-off E2 82 becomes
            // two.
            ++at;
        } else {
            out.append(text.substr(at, length));
            at += length;
        }
    }
    return out;
}

// The code is not checked: a surrogate or anything above 0x10FFFF would give bytes that decode
// refuses. For 0xE9 the second branch writes C3 A9.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The zero-width space, U+200B, is not in the set and so is not trimmed.
bool is_unicode_white_space(std::uint32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
    std::uint32_t code;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t length = decode(text, start, code);
        if (length == 0 || !is_unicode_white_space(code)) break;
        start += length;
    }
    std::size_t end = text.size();
    while (end > start) {
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        std::size_t length = decode(text, begin, code);
        // The length test stops at a broken tail: for a space followed by a stray 0x80, decode
        // returns 1 but two bytes were stepped over, so both are kept.
        if (length != end - begin || !is_unicode_white_space(code)) break;
        end = begin;
    }
    return text.substr(start, end - start);
}

std::string_view trim_unicode_end(std::string_view text) {
    std::uint32_t code;
    std::size_t end = text.size();
    while (end > 0) {
        std::size_t begin = end - 1;
        while (begin > 0 && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
        std::size_t length = decode(text, begin, code);
        if (length != end - begin || !is_unicode_white_space(code)) break;
        end = begin;
    }
    return text.substr(0, end);
}

std::string_view trim_ascii(std::string_view text) {
    constexpr std::string_view spaces = " \t\r\n\f\v";
    std::size_t start = text.find_first_not_of(spaces);
    if (start == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(spaces);
    return text.substr(start, end - start + 1);
}

std::string_view first_word(std::string_view text) {
    text = trim_unicode(text);
    std::uint32_t code;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t length = decode(text, at, code);
        if (length == 0) return text.substr(0, at);
        if (is_unicode_white_space(code)) return text.substr(0, at);
        at += length;
    }
    return text;
}

// Cuts only in front of a lead byte, so a character is never split: "héllo" cut to 2 gives "hé",
// three bytes.
std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points) {
    std::size_t seen = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            if (seen == max_code_points) return text.substr(0, at);
            ++seen;
        }
    }
    return text;
}

std::string quoted_value(std::string_view value) {
    std::string_view kept = truncate_code_points(value, quoted_value_limit);
    if (kept.size() == value.size()) return std::string(value);
    return std::string(kept) + "…";
}

std::string with_values_quoted(std::string text, std::vector<std::string_view> values) {
    // Drops values that shortening would not make smaller. This also removes empty ones, which
    // would match without moving forward and keep the loop below running for ever.
    std::erase_if(values, [](std::string_view value) { return quoted_value(value).size() >= value.size(); });
    // A value inside a longer one is replaced only where the longer one is not.
    std::sort(values.begin(), values.end(), [](std::string_view a, std::string_view b) { return a.size() > b.size(); });
    for (std::string_view value : values) {
        std::string quoted = quoted_value(value);
        std::string out;
        // The searcher keeps iterators into the value. The values must not be views into text
        // itself, whose buffer is replaced after each pass.
        std::boyer_moore_horspool_searcher search(value.begin(), value.end());
        auto from = text.cbegin();
        for (;;) {
            auto found = std::search(from, text.cend(), search);
            out.append(from, found);
            if (found == text.cend()) break;
            out += quoted;
            // Continues after the match in the old text, so the inserted replacement is not
            // searched again in this pass.
            from = found + std::ptrdiff_t(value.size());
        }
        text = std::move(out);
    }
    return text;
}

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
    // Folds A to Z only and ignores the locale, so É and é stay different.
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// Bytes of multi-byte characters lie outside A to Z and are left alone, so valid UTF-8 stays
// valid.
std::string to_lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool starts_with(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }
bool ends_with(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

}  // namespace corvanel
