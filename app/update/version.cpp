/*
 * Text is parsed from the right: the build part is cut off at "+", then the pre-release at "-",
 * and what remains must be three numbers. Both update rules rest on compare_semver, which in turn
 * relies on the parser having refused leading zeros in numeric pre-release identifiers. The
 * functions keep no state.
 */
#include "app/update/version.hpp"

#include <algorithm>
#include <charconv>

namespace corvanel {
namespace {

bool is_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    });
}

// "0" passes and "01" does not. from_chars reports a value above 64 bits as out of range, so
// 18446744073709551616 is refused rather than wrapped.
bool parse_number(std::string_view text, std::uint64_t& out) {
    if (!is_digits(text) || (text.size() > 1 && text[0] == '0')) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// Empty parts are kept: "1..2" gives "1", "" and "2", and empty text gives one empty part. The
// callers' checks then refuse them. The views point into `text`.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
    bool a_numeric = is_digits(a), b_numeric = is_digits(b);
    if (a_numeric && b_numeric) {
        // No leading zeros, so the longer number is the larger one.
        if (a.size() != b.size()) return a.size() <=> b.size();
        return a.compare(b) <=> 0;
    }
    // A numeric identifier sorts before one with letters, so 1.0.0-1 comes before 1.0.0-alpha.
    if (a_numeric != b_numeric) return a_numeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return a.compare(b) <=> 0;
}

}  // namespace

Result<SemVer> parse_semver(std::string_view text) {
    auto bad = [&] { return fail("\"" + std::string(text) + "\" is not a semantic version"); };
    SemVer version;
    std::string_view rest = text;
    // "+" is cut first because a build identifier may hold a "-": in "1.0.0+a-b" the dash must not
    // start a pre-release.
    if (auto plus = rest.find('+'); plus != std::string_view::npos) {
        for (auto part : split_dots(rest.substr(plus + 1))) {
            if (!is_identifier(part)) return bad();
            version.build.emplace_back(part);
        }
        rest = rest.substr(0, plus);
    }
    // Only the first "-" splits, so "1.0.0-rc-1" has the single identifier "rc-1".
    if (auto dash = rest.find('-'); dash != std::string_view::npos) {
        for (auto part : split_dots(rest.substr(dash + 1))) {
            // Leading zeros are refused here but not in the build part, which is never compared as
            // a number: "1.0.0-01" fails and "1.0.0+01" parses.
            if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part[0] == '0')) return bad();
            version.pre_release.emplace_back(part);
        }
        rest = rest.substr(0, dash);
    }
    auto core = split_dots(rest);
    if (core.size() != 3 || !parse_number(core[0], version.major) || !parse_number(core[1], version.minor) ||
        !parse_number(core[2], version.patch))
        return bad();
    return version;
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
    // true orders above false, so for 1.0.0 against 1.0.0-rc this gives greater; two plain
    // releases come out equal.
    if (a.pre_release.empty() || b.pre_release.empty())
        return a.pre_release.empty() <=> b.pre_release.empty();  // the release outranks its pre-releases
    for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i)
        if (auto c = compare_identifier(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    // With the shared identifiers equal, the longer list is higher: 1.0.0-alpha is below
    // 1.0.0-alpha.1.
    return a.pre_release.size() <=> b.pre_release.size();
}

bool is_newer_version(const SemVer& current, const SemVer& offered) { return compare_semver(offered, current) > 0; }

bool is_other_version(const SemVer& current, const SemVer& offered) {
    return compare_semver(offered, current) != 0 || offered.build != current.build;
}

}  // namespace corvanel
