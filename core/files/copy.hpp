// Copies that never leave half a file where the game looks: the bytes go to a
// temporary name beside the target and are renamed in once whole.
#pragma once

#include <filesystem>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// Copies a regular file (links followed at the source) with its permission
// bits over `to`. A link at `to` is replaced by the copy, never written through.
// Anything but a regular file at the source fails at once (a pipe never blocks).
Status copy_file_replacing(const fs::path& from, const fs::path& to);

// The same, but refuses (EEXIST) when anything is already at `to`.
Status copy_file_new(const fs::path& from, const fs::path& to);

// Copies a folder tree (copy_dir_recursive) under a temporary name and renames
// it to `to` when complete; refuses (EEXIST) when anything is already at `to`.
// A failed copy leaves nothing at `to`.
Status copy_tree_new(const fs::path& from, const fs::path& to);

}  // namespace corvanel
