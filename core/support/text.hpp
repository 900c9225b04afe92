// Text helpers shared by every record and name: UTF-8 checks, the Unicode
// White_Space trim, and truncation that never splits a character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

bool is_valid_utf8(std::string_view text);

// Replaces every invalid sequence by U+FFFD, as lossy conversions do.
std::string to_valid_utf8(std::string_view text);

void append_utf8(std::string& out, std::uint32_t code_point);

// The character at `at` (below text.size()) into `code` and its length in
// bytes; a byte that starts no well-formed sequence counts as one character,
// U+FFFD.
std::size_t next_code_point(std::string_view text, std::size_t at, std::uint32_t& code);

bool is_unicode_white_space(std::uint32_t code_point);

// Trims Unicode White_Space from both ends. Expects valid UTF-8.
std::string_view trim_unicode(std::string_view text);
// Trims Unicode White_Space from the end only. Expects valid UTF-8.
std::string_view trim_unicode_end(std::string_view text);

// Trims ASCII whitespace (space, tab, CR, LF, FF, VT).
std::string_view trim_ascii(std::string_view text);

// The first run of non-White_Space characters, leading White_Space skipped;
// empty when there is none. Expects valid UTF-8.
std::string_view first_word(std::string_view text);

// The first `max_code_points` characters. Expects valid UTF-8.
std::string_view truncate_code_points(std::string_view text, std::size_t max_code_points);

// How an error quotes a value it was given: whole up to quoted_value_limit
// characters, else its first quoted_value_limit and "…", so a huge argument
// never comes back as a huge error. Expects valid UTF-8.
inline constexpr std::size_t quoted_value_limit = 160;
std::string quoted_value(std::string_view value);

// `text` with every occurrence of each value too long to quote whole replaced
// by its quoted form (longest values first).
std::string with_values_quoted(std::string text, std::vector<std::string_view> values);

std::string to_lower_ascii(std::string_view text);
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with(std::string_view text, std::string_view prefix);
bool ends_with(std::string_view text, std::string_view suffix);

}  // namespace corvanel
