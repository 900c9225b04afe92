// The names of the launcher's own client files: what a mods folder listing,
// count or backup leaves out, and how a build's file name begins.
#pragma once

#include <string_view>

namespace corvanel {

// A build is named this, then its client line, then ".jar".
inline constexpr std::string_view client_build_prefix = "corvanel-client-";

// A file of the client that never belongs in an instance's mods folder.
bool is_client_file(std::string_view file_name);

}  // namespace corvanel
