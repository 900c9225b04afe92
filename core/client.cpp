/*
 * Finds the client mod's jars in a folder and works out which Minecraft versions they can run.
 * scan_client_builds takes each build's line from its file name and returns a sorted list.
 * client_versions reads that list only, so it never touches the disk, and adds the versions that
 * borrow a line through the alias table.
 */
#include "core/client.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::string_view build_prefix = "corvanel-client-";
constexpr std::string_view build_suffix = ".jar";

// Minecraft versions that run on another version's build.
constexpr std::pair<std::string_view, std::string_view> client_line_aliases[] = {
    {"1.21", "1.21.1"},    {"1.21.2", "1.21.3"}, {"1.21.6", "1.21.8"}, {"1.21.7", "1.21.8"},
    {"1.21.9", "1.21.10"}, {"26.1", "26.1.2"},   {"26.1.1", "26.1.2"},
};

}  // namespace

ClientBuilds scan_client_builds(const std::filesystem::path& dir) {
    ClientBuilds builds;
    std::error_code ec;
    std::filesystem::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::string name = to_valid_utf8(it->path().filename().native());
        // The prefix takes 16 characters and the suffix 4, so below 20 the subtraction for the
        // line would wrap around. "corvanel-client-1.21.1.jar" has 26, which leaves 6 for
        // "1.21.1".
        if (name.size() < build_prefix.size() + build_suffix.size()) continue;
        if (!starts_with(name, build_prefix) || !ends_with(name, build_suffix)) continue;
        std::string line = name.substr(build_prefix.size(), name.size() - build_prefix.size() - build_suffix.size());
        builds.push_back({std::move(line), it->path()});
    }
    std::stable_sort(builds.begin(), builds.end(), [](const ClientBuild& a, const ClientBuild& b) {
        // Plain byte order, not version order: "1.21.10" comes before "1.21.3".
        if (a.line != b.line) return a.line < b.line;
        return a.path.native() < b.path.native();
    });
    return builds;
}

std::vector<std::string> client_versions(const ClientBuilds& builds) {
    auto has_line = [&](std::string_view line) {
        return std::any_of(builds.begin(), builds.end(), [&](const ClientBuild& b) { return b.line == line; });
    };
    std::vector<std::string> versions;
    for (const auto& build : builds)
        if (std::find(versions.begin(), versions.end(), build.line) == versions.end()) versions.push_back(build.line);
    // A version is offered only while the line it borrows is present: with a 1.21.8 build, both
    // "1.21.6" and "1.21.7" are added.
    for (auto [version, line] : client_line_aliases)
        if (has_line(line)) versions.emplace_back(version);
    return versions;
}

}  // namespace corvanel
