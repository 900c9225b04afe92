#include "core/content/versions.hpp"

#include <charconv>
#include <optional>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

std::vector<std::string_view> split_on(std::string_view text, std::string_view separators) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find_first_of(separators, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + 1;
    }
}

std::uint64_t piece_number(std::string_view piece) {
    std::string valid = to_valid_utf8(piece);
    std::string_view trimmed = trim_unicode(valid);
    if (!trimmed.empty() && trimmed.front() == '+') trimmed.remove_prefix(1);
    if (trimmed.empty()) return 0;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(trimmed.data(), trimmed.data() + trimmed.size(), value);
    if (error != std::errc() || end != trimmed.data() + trimmed.size()) return 0;
    return value;
}

std::uint64_t segment(const ParsedVersion& version, std::size_t index) {
    return index < version.segments.size() ? version.segments[index] : 0;
}

// Length of the UTF-8 sequence at `at` and its code point; an invalid byte is
// one character that is not white space.
std::size_t next_code_point(std::string_view text, std::size_t at, std::uint32_t& code_point) {
    auto byte = static_cast<unsigned char>(text[at]);
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || at + length > text.size() || !is_valid_utf8(text.substr(at, length))) {
        code_point = 0xFFFD;
        return 1;
    }
    code_point = length == 1 ? byte : byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) code_point = (code_point << 6) | (text[at + i] & 0x3F);
    return length;
}

// Pieces between runs of Unicode white space; empty pieces are dropped.
std::vector<std::string_view> tokens_of(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t start = 0;
    for (std::size_t at = 0; at < text.size();) {
        std::uint32_t code_point = 0;
        std::size_t length = next_code_point(text, at, code_point);
        if (is_unicode_white_space(code_point)) {
            if (at > start) tokens.push_back(text.substr(start, at - start));
            start = at + length;
        }
        at += length;
    }
    if (start < text.size()) tokens.push_back(text.substr(start));
    return tokens;
}

// The text after the first "-" of the part before any "+"; none without a "-".
std::optional<std::string_view> pre_release_of(std::string_view text) {
    text = text.substr(0, text.find('+'));
    auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    return text.substr(dash + 1);
}

bool is_number_piece(std::string_view piece) {
    return !piece.empty() && piece.find_first_not_of("0123456789") == std::string_view::npos;
}

// Piece by piece: numbers by their value (a longer run of digits is larger),
// a number below a word, words byte by byte; a list that runs out first is
// the smaller. Empty pieces are not pieces.
int compare_pre_releases(std::string_view a, std::string_view b) {
    auto pieces = [](std::string_view text) {
        std::vector<std::string_view> out;
        for (auto piece : split_on(text, "."))
            if (!piece.empty()) out.push_back(piece);
        return out;
    };
    auto left = pieces(a), right = pieces(b);
    for (std::size_t i = 0; i < std::min(left.size(), right.size()); ++i) {
        bool x_number = is_number_piece(left[i]), y_number = is_number_piece(right[i]);
        if (x_number != y_number) return x_number ? -1 : 1;
        if (x_number && left[i].size() != right[i].size()) return left[i].size() < right[i].size() ? -1 : 1;
        if (int order = left[i].compare(right[i]); order != 0) return order < 0 ? -1 : 1;
    }
    if (left.size() == right.size()) return 0;
    return left.size() < right.size() ? -1 : 1;
}

bool is_wildcard_piece(std::string_view piece) { return piece == "x" || piece == "X" || piece == "*"; }

bool wildcard_matches(std::string_view installed, std::string_view pattern) {
    auto wanted = split_on(pattern, ".");
    auto have = split_on(installed, ".-+");
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (is_wildcard_piece(wanted[i])) continue;
        if (i >= have.size() || have[i] != wanted[i]) return false;
    }
    return true;
}

bool token_passes(std::string_view installed, std::string_view token) {
    if (token == "*") return true;
    auto against = [&](std::string_view rest) { return compare_versions(installed, rest); };
    if (token.size() >= 2 && token.starts_with(">=")) return against(token.substr(2)) >= 0;
    if (token.size() >= 2 && token.starts_with("<=")) return against(token.substr(2)) <= 0;
    if (token.starts_with("<")) return against(token.substr(1)) < 0;
    if (token.starts_with(">")) return against(token.substr(1)) > 0;
    if (token.starts_with("^") || token.starts_with("~"))
        return same_range_holds(token.front(), installed, token.substr(1));
    if (token.starts_with("=")) token.remove_prefix(1);
    if (token.find_first_of("xX*") != std::string_view::npos) return wildcard_matches(installed, token);
    return against(token) == 0;
}

// Build metadata after "+" is dropped; the core's dot-separated pieces are
// numbers, a piece that is not one counting 0.
ParsedVersion parse_version(std::string_view text) {
    text = text.substr(0, text.find('+'));
    ParsedVersion parsed;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        text = text.substr(0, dash);
        parsed.pre_release = true;
    }
    for (auto piece : split_on(text, ".")) parsed.segments.push_back(piece_number(piece));
    return parsed;
}

}  // namespace

namespace {

// The numbered parts alone, a missing one as 0.
int compare_numbers(const ParsedVersion& left, const ParsedVersion& right) {
    std::size_t length = std::max(left.segments.size(), right.segments.size());
    for (std::size_t i = 0; i < length; ++i) {
        auto x = segment(left, i);
        auto y = segment(right, i);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

}  // namespace

int compare_versions(std::string_view a, std::string_view b) {
    auto left = parse_version(a);
    auto right = parse_version(b);
    if (int numbers = compare_numbers(left, right)) return numbers;
    if (left.pre_release != right.pre_release) return left.pre_release ? -1 : 1;
    return 0;
}

int compare_semantic_versions(std::string_view a, std::string_view b) {
    if (int numbers = compare_numbers(parse_version(a), parse_version(b))) return numbers;
    auto x = pre_release_of(a), y = pre_release_of(b);
    if (!x || !y) return x ? -1 : y ? 1 : 0;
    return compare_pre_releases(*x, *y);
}

bool same_range_holds(char op, std::string_view installed, std::string_view rest) {
    if (compare_semantic_versions(installed, rest) < 0) return false;
    auto have = parse_version(installed);
    auto want = parse_version(rest);
    if (segment(have, 0) != segment(want, 0)) return false;
    return op == '^' || segment(have, 1) == segment(want, 1);
}

bool version_predicate_matches(std::string_view installed, const std::vector<std::string>& alternatives) {
    for (const auto& alternative : alternatives) {
        bool all = true;
        for (auto token : tokens_of(alternative)) {
            if (!token_passes(installed, token)) {
                all = false;
                break;
            }
        }
        if (all) return true;
    }
    return false;
}

}  // namespace corvanel
