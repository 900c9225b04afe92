/*
 * Lists the client mod's jars in a folder and chooses the one that fits a Minecraft version.
 * scan_client_builds gives the sorted list that the other two functions search. Both of those use
 * the same alias table, so a version that borrows a line is offered exactly when a build for it
 * can be found.
 */
#include "core/client/builds.hpp"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/client/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::string_view build_suffix = ".jar";

struct LineAlias {
    std::string_view minecraft;
    std::string_view line;
};

// Lookups follow one alias only, so a line on the right must not also stand on the left.
constexpr std::array<LineAlias, 7> client_line_aliases{{
    {"1.21", "1.21.1"},
    {"1.21.2", "1.21.3"},
    {"1.21.6", "1.21.8"},
    {"1.21.7", "1.21.8"},
    {"1.21.9", "1.21.10"},
    {"26.1", "26.1.2"},
    {"26.1.1", "26.1.2"},
}};

}  // namespace

ClientBuilds scan_client_builds(const fs::path& client_dir) {
    ClientBuilds builds;
    std::error_code ec;
    fs::directory_iterator it(client_dir, ec), end;
    // An error while listing ends the loop, and the builds found up to then are kept.
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = to_valid_utf8(it->path().filename().native());
        if (name.size() < client_build_prefix.size() + build_suffix.size()) continue;
        if (!starts_with(name, client_build_prefix) || !ends_with(name, build_suffix)) continue;
        std::string line =
            name.substr(client_build_prefix.size(), name.size() - client_build_prefix.size() - build_suffix.size());
        builds.emplace_back(std::move(line), it->path());
    }
    std::stable_sort(builds.begin(), builds.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first) return a.first < b.first;
        return a.second.native() < b.second.native();
    });
    return builds;
}

// The alias is applied before the search: "1.21.7" looks for line "1.21.8", while "1.21.8" has no
// alias and is looked up as it is. Without a build of that line the result is empty.
std::optional<fs::path> client_build_for(const ClientBuilds& builds, std::string_view minecraft) {
    std::string_view line = minecraft;
    for (const auto& alias : client_line_aliases) {
        if (alias.minecraft == minecraft) {
            line = alias.line;
            break;
        }
    }
    for (const auto& [build_line, path] : builds) {
        if (build_line == line) return path;
    }
    return std::nullopt;
}

std::vector<std::string> client_versions(const ClientBuilds& builds) {
    std::vector<std::string> versions;
    for (const auto& build : builds) versions.push_back(build.first);
    for (const auto& alias : client_line_aliases) {
        bool served = std::any_of(builds.begin(), builds.end(), [&](const auto& b) { return b.first == alias.line; });
        if (served) versions.emplace_back(alias.minecraft);
    }
    return versions;
}

}  // namespace corvanel
