// The launcher's own in-game client mod: the jar files that ship with the
// program, one per client line.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvanel {

struct ClientBuild {
    std::string line;  // the Minecraft version the build is made for
    std::filesystem::path path;
};

// Sorted by line, then by path, byte by byte.
using ClientBuilds = std::vector<ClientBuild>;

// The builds directly in `dir` ("corvanel-client-" + line + ".jar"); empty when
// the folder is missing or cannot be listed. Never fails.
ClientBuilds scan_client_builds(const std::filesystem::path& dir);

// Every Minecraft version the shipped builds can run: their lines, and the
// versions that borrow a neighbouring line that is present.
std::vector<std::string> client_versions(const ClientBuilds& builds);

}  // namespace corvanel
