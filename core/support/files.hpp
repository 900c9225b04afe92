// File helpers: whole-file reads, the atomic replace of launcher documents, and
// folder-tree copies. All block; call them off the main thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// The whole file; errors read "read <path>: <why>".
Result<std::string> read_file(const fs::path& path);

// Creates the folder and its parents; the system's error unchanged.
Status create_dirs(const fs::path& path);

// The temporary name beside `target`: "." + name + "." + pid + ".part".
fs::path replace_temp_path(const fs::path& target);

// Writes `bytes` to the temporary file and renames it over `target`, so the
// target is always wholly old or wholly new. Writers of one target inside this
// process take turns, since they share the temporary name.
Status write_file_replace(const fs::path& target, std::string_view bytes);

// Copies regular files (with their permission bits) and folders; links, pipes,
// sockets and devices are skipped. The first failure stops the copy.
Status copy_dir_recursive(const fs::path& source, const fs::path& destination);

}  // namespace corvanel
