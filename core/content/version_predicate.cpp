#include "core/content/version_predicate.hpp"

#include <charconv>
#include <optional>
#include <regex>

#include "core/content/versions.hpp"

namespace corvanel {
namespace {

// Weekly snapshots and the release each led to, as Fabric Loader lists them:
// the first row that holds the year and week wins; `later_years` also takes
// every later year.
struct SnapshotSpan {
    int year;
    int from_week;
    int to_week;
    std::string_view release;
    bool later_years = false;
};

constexpr SnapshotSpan snapshot_spans[] = {
    {25, 41, 99, "1.21.11", true},
    {25, 31, 40, "1.21.9"},
    {25, 15, 21, "1.21.6"},
    {25, 2, 10, "1.21.5"},
    {24, 44, 99, "1.21.4"},
    {24, 33, 40, "1.21.2"},
    {24, 18, 21, "1.21"},
    {23, 51, 99, "1.20.5"},
    {24, 0, 14, "1.20.5"},
    {23, 40, 46, "1.20.3"},
    {23, 31, 35, "1.20.2"},
    {23, 12, 18, "1.20"},
    {23, 0, 7, "1.19.4"},
    {22, 42, 99, "1.19.3"},
    {22, 24, 24, "1.19.1"},
    {22, 11, 19, "1.19"},
    {22, 3, 7, "1.18.2"},
    {21, 37, 44, "1.18"},
    {20, 45, 99, "1.17"},
    {21, 0, 20, "1.17"},
    {20, 27, 30, "1.16.2"},
    {20, 6, 22, "1.16"},
    {19, 34, 99, "1.15"},
    {18, 43, 99, "1.14"},
    {19, 0, 14, "1.14"},
    {18, 30, 33, "1.13.1"},
    {17, 43, 99, "1.13"},
    {18, 0, 22, "1.13"},
    {17, 31, 31, "1.12.1"},
    {17, 6, 18, "1.12"},
    {16, 50, 50, "1.11.1"},
    {16, 32, 44, "1.11"},
    {16, 20, 21, "1.10"},
    {16, 14, 15, "1.9.3"},
    {15, 31, 99, "1.9"},
    {16, 0, 7, "1.9"},
    {14, 2, 34, "1.8"},
    {13, 47, 49, "1.7.3"},
    {13, 36, 43, "1.7"},
    {13, 16, 26, "1.6"},
    {13, 11, 12, "1.5.1"},
    {13, 1, 10, "1.5"},
    {12, 49, 50, "1.4.6"},
    {12, 32, 42, "1.4"},
    {12, 15, 30, "1.3"},
    {12, 3, 8, "1.2"},
    {11, 47, 99, "1.1"},
    {12, 0, 1, "1.1"},
};

const std::regex release_pattern(R"((1\.(\d+)(?:\.(\d+))?)(?:-(\d+))?)");
const std::regex year_numbered_pattern(R"((\d+\.\d+(?:\.\d+)?)-(snapshot|pre|rc)-(\d+))");
const std::regex experimental_pattern(
    R"(.+(?:-exp|(?:_deep_dark)?_experimental[_-]snapshot-|(?: Deep Dark)? [Ee]xperimental [Ss]napshot )(\d+))");
const std::regex release_candidate_pattern(R"(.+(?:-rc| RC| [Rr]elease Candidate )(\d+)(?:-(\d+))?)");
const std::regex pre_release_pattern(R"(.+(?:-pre| Pre-?[Rr]elease ?)(?:(\d+)(?: ;\))?)?(?:-(\d+))?)");
const std::regex snapshot_pattern(R"((?:Snapshot )?(\d+)w0?(0|[1-9]\d*)([a-z])(?:-(\d+))?)");

int number_of(const std::ssub_match& match) {
    int value = 0;
    std::string text = match.str();
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The release a game version belongs to, or none when the loader cannot tell.
std::optional<std::string> release_of(const std::string& version) {
    std::smatch match;
    if (std::regex_match(version, match, release_pattern)) return match[1].str();
    for (std::string_view mark :
         {"_deep_dark_experimental_snapshot-", "_experimental-snapshot-", "-exp", "-tb", "-pre", "-rc",
          " Deep Dark Experimental Snapshot", " Experimental Snapshot", " experimental snapshot ", " Test Build",
          " Pre-Release", " Pre-release", " Prerelease", " RC", " Release Candidate"}) {
        if (auto at = version.find(mark); at != std::string::npos) return version.substr(0, at);
    }
    if (std::regex_match(version, match, snapshot_pattern)) {
        int year = number_of(match[1]), week = number_of(match[2]);
        for (const auto& span : snapshot_spans) {
            bool in_year = year == span.year && week >= span.from_week && week <= span.to_week;
            if (in_year || (span.later_years && year > span.year)) return std::string(span.release);
        }
    }
    return std::nullopt;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The loader's tidying of any version text: "." between digits and letters,
// runs of other characters as one ".", leading zeros of numbers dropped,
// no "." at either end.
std::string tidy_version(std::string_view version) {
    std::string out;
    bool last_digit = false, last_leading_zero = false, last_separator = false;
    for (std::size_t i = 0; i < version.size(); ++i) {
        char c = version[i];
        if (c >= '0' && c <= '9') {
            if (i > 0 && !last_digit && !last_separator) {
                out += '.';
            } else if (last_digit && last_leading_zero) {
                out.pop_back();
            }
            last_leading_zero = c == '0' && (!last_digit || last_leading_zero);
            last_separator = false;
            last_digit = true;
        } else if (c == '.' || c == '-') {
            if (last_separator) continue;
            last_separator = true;
            last_digit = false;
        } else if (!is_ascii_letter(c)) {
            if (last_separator) continue;
            c = '.';
            last_separator = true;
            last_digit = false;
        } else {
            if (last_digit) out += '.';
            last_separator = false;
            last_digit = false;
        }
        out += c;
    }
    std::size_t start = out.find_first_not_of('.');
    if (start == std::string::npos) return {};
    return out.substr(start, out.find_last_not_of('.') - start + 1);
}

std::string with_timestamp(std::string text, const std::ssub_match& timestamp) {
    if (timestamp.matched) text += "+" + timestamp.str();
    return text;
}

std::string normalize(const std::string& name, const std::optional<std::string>& release) {
    if (!release || name == *release) return tidy_version(name);
    std::string out = tidy_version(*release);
    std::smatch match;
    if (std::regex_match(name, match, release_pattern)) return with_timestamp(out, match[4]);
    if (std::regex_match(name, match, experimental_pattern)) return out + "-Experimental." + match[1].str();
    if (name.starts_with(*release)) {
        if (std::regex_match(name, match, release_candidate_pattern)) {
            int build = number_of(match[1]);
            // 1.16's release candidates follow its eight pre-releases.
            if (*release == "1.16") build += 8;
            return with_timestamp(out + "-rc." + std::to_string(build), match[2]);
        }
        if (std::regex_match(name, match, pre_release_pattern)) {
            // Pre-releases up to 1.16 are release candidates to the loader.
            bool legacy = version_predicate_matches(*release, {"<=1.16"});
            if (!match[1].matched) return with_timestamp(out + "-rc", match[2]);
            return with_timestamp(out + (legacy ? "-rc." : "-beta.") + match[1].str(), match[2]);
        }
        return out + "-";
    }
    if (std::regex_match(name, match, snapshot_pattern))
        return with_timestamp(out + "-alpha." + match[1].str() + "." + match[2].str() + "." + match[3].str(), match[4]);
    return out + "-" + tidy_version(name);
}

}  // namespace

std::string fabric_minecraft_version(std::string_view game_version) {
    std::string name(game_version);
    std::smatch match;
    if (std::regex_match(name, match, year_numbered_pattern)) {
        std::string kind = match[2].str() == "snapshot" ? "alpha" : match[2].str();
        return match[1].str() + "-" + kind + "." + match[3].str();
    }
    return normalize(name, release_of(name));
}

bool minecraft_version_matches(const std::vector<std::string>& alternatives, std::string_view game_version) {
    return version_predicate_matches(fabric_minecraft_version(game_version), alternatives);
}

}  // namespace corvanel
