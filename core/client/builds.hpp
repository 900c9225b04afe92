// The builds of the launcher's own client mod: one jar per client line in the
// resource folder, found once at start-up, and the table of Minecraft versions
// that run on a neighbouring line's build.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel {

namespace fs = std::filesystem;

// (client line, build file), ascending by line and then path, byte-wise.
using ClientBuilds = std::vector<std::pair<std::string, fs::path>>;

// Entries named "corvanel-client-" + line + ".jar". Never fails: an unreadable
// folder gives no builds.
ClientBuilds scan_client_builds(const fs::path& client_dir);

std::optional<fs::path> client_build_for(const ClientBuilds& builds, std::string_view minecraft);

// Every line with a build, then the versions that borrow one of them.
std::vector<std::string> client_versions(const ClientBuilds& builds);

}  // namespace corvanel
