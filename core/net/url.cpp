/*
 * Escapes text byte by byte, so a multi-byte UTF-8 character becomes several %XX groups. The two
 * encoders differ in the punctuation they let through and in the space, which is "+" in a form
 * value but "%20" in a path.
 */
#include "core/net/url.hpp"

namespace corvanel {
namespace {

void append_escaped(std::string& out, unsigned char byte) {
    constexpr char hex_digits[] = "0123456789ABCDEF";
    // "/" is 0x2F: the high half gives "2" and the low half "F", so "%2F".
    out += '%';
    out += hex_digits[byte >> 4];
    out += hex_digits[byte & 0x0F];
}

bool is_alnum_ascii(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string form_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (is_alnum_ascii(c) || c == '*' || c == '-' || c == '.' || c == '_') {
            out += ch;
        } else if (c == ' ') {
            out += '+';
        } else {
            append_escaped(out, c);
        }
    }
    return out;
}

std::string encode_path_segment(std::string_view text) {
    // Only a segment that is wholly dots is affected: ".." becomes "%2E%2E", while "a.b" stays.
    bool dots_only = text == "." || text == "..";
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        bool unreserved = is_alnum_ascii(c) || c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved && !(dots_only && c == '.')) {
            out += ch;
        } else {
            append_escaped(out, c);
        }
    }
    return out;
}

std::string with_query(std::string address, const QueryParams& params) {
    // Expects an address without a query: the first pair follows "?", later ones "&".
    char separator = '?';
    for (const auto& [name, value] : params) {
        address += separator;
        address += form_encode(name);
        address += '=';
        address += form_encode(value);
        separator = '&';
    }
    return address;
}

}  // namespace corvanel
