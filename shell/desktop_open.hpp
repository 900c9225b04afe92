// The desktop's opener: web addresses and files in their default programs, and a
// file shown selected in its folder through the file manager's D-Bus interface.
// GIO only, so the tests drive it without a window.
#pragma once

#include <filesystem>
#include <string>

#include "core/support/error.hpp"

namespace corvanel {

Status open_uri_with_desktop(const std::string& uri);

// Asks the session's file manager to select the item and waits for its answer
// (3 s at most): call it off the main loop. With no file manager on the bus
// the folder that holds the item is opened instead; a file manager's refusal
// is the error.
Status reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace corvanel
