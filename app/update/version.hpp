// Semantic versions (SemVer 2.0): parsing and the two rules the updater
// applies, "newer" for the channel and "different" for a chosen release.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"

namespace corvanel {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> pre_release;  // dot-separated identifiers after "-"
    std::vector<std::string> build;        // dot-separated identifiers after "+"
};

// Exactly MAJOR.MINOR.PATCH[-PRE][+BUILD]; no leading "v", no leading zeros.
Result<SemVer> parse_semver(std::string_view text);

// Precedence: build metadata does not count; a pre-release sorts before its release.
std::strong_ordering compare_semver(const SemVer& a, const SemVer& b);

// The channel's rule: only a higher precedence is an update.
bool is_newer_version(const SemVer& current, const SemVer& offered);

// A chosen release's rule: any difference in any part, build included, is an
// update, so an older release can be installed.
bool is_other_version(const SemVer& current, const SemVer& offered);

}  // namespace corvanel
