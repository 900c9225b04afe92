/*
 * Turns version metadata into decisions and paths for this machine, with no disk or network
 * access. Maven coordinates are cut at "@" and split at colons, giving either a version-free key
 * or a repository path. Arguments pass through flatten_arguments, which asks rules_allow about
 * each ruled entry; that in turn tests the operating system and feature conditions. The digest
 * reader stands apart from both.
 */
#include "core/game/libraries.hpp"

#include <algorithm>
#include <cstdint>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

// Empty parts are kept: "a::b" gives three parts and empty text gives one, so callers can rely on
// parts[0]. The views point into the caller's text.
std::vector<std::string_view> split_colons(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t colon = text.find(':', start);
        if (colon == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, colon - start));
        start = colon + 1;
    }
}

std::string_view before_at(std::string_view coordinate) { return coordinate.substr(0, coordinate.find('@')); }

// An absent field sets no condition, so a rule with neither name nor arch applies here.
bool os_applies(const OsRule& os) {
    bool name_ok = !os.name || *os.name == "linux";
    bool arch_ok = !os.arch || *os.arch == "amd64" || *os.arch == "x86_64";
    return name_ok && arch_ok;
}

bool features_apply(const std::map<std::string, bool>& wanted, bool custom_resolution) {
    return std::all_of(wanted.begin(), wanted.end(), [&](const auto& entry) {
        // Any feature other than has_custom_resolution counts as off. A rule asking for such a
        // feature to be false therefore matches, and one asking for true doesn't.
        bool here = entry.first == "has_custom_resolution" ? custom_resolution : false;
        return entry.second == here;
    });
}

}  // namespace

// org.lwjgl:lwjgl:3.3.1:natives-linux gives org.lwjgl:lwjgl:natives-linux, so a native jar doesn't
// collide with the main one. Text without a colon is its own key.
std::string maven_key(std::string_view coordinate) {
    std::string_view text = before_at(coordinate);
    auto parts = split_colons(text);
    if (parts.size() == 4) return std::string(parts[0]) + ":" + std::string(parts[1]) + ":" + std::string(parts[3]);
    if (parts.size() == 1) return std::string(text);
    return std::string(parts[0]) + ":" + std::string(parts[1]);
}

// org.lwjgl:lwjgl:3.3.1:natives-linux@zip gives
// org/lwjgl/lwjgl/3.3.1/lwjgl-3.3.1-natives-linux.zip. Dots become folders in the group alone.
Result<std::string> maven_path(std::string_view coordinate) {
    std::string_view text = before_at(coordinate);
    std::string extension = "jar";
    if (auto at = coordinate.find('@'); at != std::string_view::npos) extension = coordinate.substr(at + 1);
    auto parts = split_colons(text);
    if (parts.size() != 3 && parts.size() != 4) return fail("bad maven coordinate: " + std::string(text));
    std::string group(parts[0]);
    std::replace(group.begin(), group.end(), '.', '/');
    std::string artifact(parts[1]);
    std::string version(parts[2]);
    std::string file = artifact + "-" + version;
    if (parts.size() == 4) file += "-" + std::string(parts[3]);
    file += "." + extension;
    return group + "/" + artifact + "/" + version + "/" + file;
}

bool rules_allow(const std::vector<Rule>& rules, bool custom_resolution) {
    if (rules.empty()) return true;
    // Starts denied, and later matches overwrite earlier ones. With "allow" for all and then
    // "disallow" for osx, the second rule is skipped here and the entry stays allowed.
    bool allowed = false;
    for (const Rule& rule : rules) {
        if (rule.os && !os_applies(*rule.os)) continue;
        if (rule.features && !features_apply(*rule.features, custom_resolution)) continue;
        allowed = rule.action == "allow";
    }
    return allowed;
}

std::vector<std::string> flatten_arguments(const std::vector<Argument>& arguments, bool custom_resolution) {
    std::vector<std::string> out;
    for (const Argument& argument : arguments) {
        if (const auto* plain = std::get_if<std::string>(&argument)) {
            out.push_back(*plain);
            continue;
        }
        const auto& ruled = std::get<RuledArgument>(argument);
        if (!rules_allow(ruled.rules, custom_resolution)) continue;
        out.insert(out.end(), ruled.value.parts.begin(), ruled.value.parts.end());
    }
    return out;
}

std::optional<std::string> first_token_lowercase(std::string_view text) {
    std::size_t at = 0;
    std::size_t start = std::string_view::npos;
    // Steps by whole code points, so Unicode white space also separates tokens. The break comes
    // before the advance, which leaves at on the token's end.
    while (at < text.size()) {
        std::uint32_t code = 0;
        std::size_t length = next_code_point(text, at, code);
        bool space = is_unicode_white_space(code);
        if (start == std::string_view::npos) {
            if (!space) start = at;
        } else if (space) {
            break;
        }
        at += length;
    }
    if (start == std::string_view::npos) return std::nullopt;
    std::string token = to_lower_ascii(text.substr(start, at - start));
    // A SHA-1 digest is 40 hex digits. The check follows lower-casing, so upper-case digests pass
    // too.
    bool hex = token.size() == 40 && std::all_of(token.begin(), token.end(), [](char c) {
                   return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
               });
    if (!hex) return std::nullopt;
    return token;
}

}  // namespace corvanel
