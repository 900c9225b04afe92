// The desktop's recycle bin, from which the player can restore what was moved there.
#pragma once

#include <filesystem>

#include "core/support/error.hpp"

namespace corvanel {

// Moves the file or folder into the desktop's trash (XDG_DATA_HOME/Trash when
// it is on the same file system); the error is the desktop library's message.
Status move_to_trash(const std::filesystem::path& path);

}  // namespace corvanel
