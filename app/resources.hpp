// The program's resource folder: THIRD-PARTY-NOTICES.txt and the folder
// "resources" with the shipped client mod files.
#pragma once

#include <filesystem>

#include "core/support/error.hpp"
#include "core/support/paths.hpp"

namespace corvanel {

inline constexpr const char* notices_file_name = "THIRD-PARTY-NOTICES.txt";

// Where the resources of a program at `executable` are:
//  - inside an AppImage ($APPDIR set and holding the program): $APPDIR/usr/share/corvanel;
//  - a build tree: the program's own folder, when the notices lie beside it;
//  - an installed program at <prefix>/bin: <prefix>/share/corvanel.
Result<std::filesystem::path> find_resource_dir(const std::filesystem::path& executable,
                                                const EnvLookup& env = process_env);

// The resource folder of this process.
Result<std::filesystem::path> resource_dir();

}  // namespace corvanel
