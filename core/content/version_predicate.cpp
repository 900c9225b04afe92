#include "core/content/version_predicate.hpp"

#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

#include "core/content/versions.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// One character of UTF-8 text: its code point and length. A byte that starts
// no valid sequence stands for itself, which is never white space.
std::pair<std::uint32_t, std::size_t> next_code_point(std::string_view text) {
    auto byte = static_cast<unsigned char>(text[0]);
    std::size_t length = byte < 0x80           ? 1
                         : (byte >> 5) == 0x6  ? 2
                         : (byte >> 4) == 0xE  ? 3
                         : (byte >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || length > text.size()) return {0xFFFD, 1};
    if (length == 1) return {byte, 1};
    std::uint32_t code = byte & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        auto follow = static_cast<unsigned char>(text[i]);
        if ((follow >> 6) != 0x2) return {0xFFFD, 1};
        code = (code << 6) | (follow & 0x3F);
    }
    return {code, length};
}

// Splits at runs of Unicode white space; no empty pieces.
std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0, at = 0;
    while (at < text.size()) {
        auto [code, length] = next_code_point(text.substr(at));
        if (is_unicode_white_space(code)) {
            if (at > start) pieces.push_back(text.substr(start, at - start));
            start = at + length;
        }
        at += length;
    }
    if (at > start) pieces.push_back(text.substr(start, at - start));
    return pieces;
}

std::vector<std::string_view> split_alternatives(std::string_view text) {
    constexpr std::string_view separator = " or ";
    std::vector<std::string_view> alternatives;
    while (true) {
        auto at = text.find(separator);
        alternatives.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return alternatives;
        text.remove_prefix(at + separator.size());
    }
}

// "1.20-pre1" → 1, 20, 0; a piece that is no plain u32 counts 0.
std::vector<std::uint32_t> number_list(std::string_view version) {
    std::vector<std::uint32_t> numbers;
    while (true) {
        auto end = version.find_first_of(".-+");
        std::string_view piece = version.substr(0, end);
        std::uint32_t value = 0;
        bool digits = !piece.empty() && piece.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits) {
            auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
            if (ec != std::errc() || ptr != piece.data() + piece.size()) value = 0;
        }
        numbers.push_back(value);
        if (end == std::string_view::npos) return numbers;
        version.remove_prefix(end + 1);
    }
}

int compare_number_lists(std::string_view a, std::string_view b) {
    auto left = number_list(a), right = number_list(b);
    for (std::size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        std::uint32_t x = i < left.size() ? left[i] : 0, y = i < right.size() ? right[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string_view strip_wildcards(std::string_view version) {
    while (version.ends_with(".x")) version.remove_suffix(2);
    while (version.ends_with(".*")) version.remove_suffix(2);
    return version;
}

bool comparator_holds(std::string_view comparator, std::string_view game) {
    auto digit = comparator.find_first_of("0123456789");
    if (digit == std::string_view::npos) return true;  // no version in it: ignored
    std::string_view op = comparator.substr(0, digit);
    std::string_view version = strip_wildcards(comparator.substr(digit));
    if (op.empty() || op == "=") {
        return game == version || (game.starts_with(version) && game.substr(version.size()).starts_with('.'));
    }
    if (op == "<") return compare_number_lists(game, version) < 0;
    if (op == ">") return compare_number_lists(game, version) > 0;
    if (op == "<=") return compare_number_lists(game, version) <= 0;
    if (op == ">=") return compare_number_lists(game, version) >= 0;
    if (op == "^" || op == "~") return same_range_holds(op.front(), fabric_minecraft_version(game), version);
    // Fabric Loader has no "!=": it reads the whole text as a version that no
    // game has, and refuses the mod on every game.
    if (op == "!=") return false;
    return true;  // an operator this reader does not know never blocks a mod
}

}  // namespace

std::string fabric_minecraft_version(std::string_view game_version) {
    for (auto [mojang, fabric] : {std::pair{"-pre", "-beta."}, std::pair{"-rc", "-rc."}}) {
        auto at = game_version.rfind(mojang);
        if (at == std::string_view::npos || at == 0) continue;
        std::string_view number = game_version.substr(at + std::string_view(mojang).size());
        if (number.empty() || number.find_first_not_of("0123456789") != std::string_view::npos) continue;
        return std::string(game_version.substr(0, at)) + fabric + std::string(number);
    }
    return std::string(game_version);
}

bool minecraft_version_matches(std::string_view predicate, std::string_view game_version) {
    std::string_view text = trim_unicode(predicate);
    if (text.empty() || text == "*") return true;
    for (std::string_view alternative : split_alternatives(text)) {
        bool holds = true;
        for (std::string_view comparator : split_white_space(alternative)) {
            if (!comparator_holds(comparator, game_version)) {
                holds = false;
                break;
            }
        }
        if (holds) return true;
    }
    return false;
}

}  // namespace corvanel
