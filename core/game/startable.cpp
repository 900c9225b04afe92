#include "core/game/startable.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits at `at`, moved past; none when there is no digit there.
std::optional<unsigned long> read_number(std::string_view text, std::size_t& at) {
    std::size_t start = at;
    unsigned long value = 0;
    while (at < text.size() && is_digit(text[at])) {
        value = value * 10 + static_cast<unsigned long>(text[at] - '0');
        if (value > 1'000'000) return std::nullopt;  // no version number is this long
        ++at;
    }
    if (at == start) return std::nullopt;
    return value;
}

// "22w19a": year and week, when the text has that form.
std::optional<std::array<unsigned long, 2>> snapshot_week(std::string_view text) {
    if (text.size() < 6 || !is_digit(text[0]) || !is_digit(text[1]) || text[2] != 'w' || !is_digit(text[3]) ||
        !is_digit(text[4]))
        return std::nullopt;
    return std::array<unsigned long, 2>{static_cast<unsigned long>((text[0] - '0') * 10 + (text[1] - '0')),
                                        static_cast<unsigned long>((text[3] - '0') * 10 + (text[4] - '0'))};
}

// The leading "1.18.2" of "1.18.2-pre1" or "1.14 Pre-Release 1"; none unless
// the first number is followed by a ".".
std::optional<std::vector<unsigned long>> release_numbers(std::string_view text) {
    std::vector<unsigned long> numbers;
    std::size_t at = 0;
    bool dotted = false;
    while (auto number = read_number(text, at)) {
        numbers.push_back(*number);
        if (at >= text.size() || text[at] != '.') break;
        dotted = true;
        ++at;
    }
    if (!dotted) return std::nullopt;
    return numbers;
}

}  // namespace

bool is_too_old_to_start(std::string_view minecraft) {
    // 1.19 came out in week 23 of 2022; 22w24a is the first snapshot after it.
    if (auto week = snapshot_week(minecraft)) return *week < std::array<unsigned long, 2>{22, 24};
    for (std::string_view classic : {"rd-", "inf-"})
        if (minecraft.starts_with(classic)) return true;
    if (minecraft.size() >= 2 && (minecraft[0] == 'a' || minecraft[0] == 'b' || minecraft[0] == 'c') &&
        is_digit(minecraft[1]))
        return true;
    auto numbers = release_numbers(minecraft);
    if (!numbers) return false;
    return *numbers < std::vector<unsigned long>{1, 19};
}

Status check_startable_minecraft(std::string_view minecraft) {
    if (!is_too_old_to_start(minecraft)) return {};
    return fail("Minecraft " + std::string(minecraft) + " is too old for this launcher, which starts Minecraft " +
                std::string(oldest_started_minecraft) + " and newer.");
}

}  // namespace corvanel
