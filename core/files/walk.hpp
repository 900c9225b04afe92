// Low-level folder walking on file descriptors: no path is re-resolved below
// the folder that was opened, and no link is ever followed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace corvanel {

namespace fs = std::filesystem;

// Milliseconds since the epoch of a file time; 0 before the epoch.
std::uint64_t time_ms(const struct timespec& time);

// Opens a folder below `dir_fd` without following a link (-1 on failure).
int open_folder_at(int dir_fd, const char* name);
// The same for a path; `follow` lets the path itself be a link to a folder.
int open_folder(const fs::path& path, bool follow);

// Calls `visit` with each entry's name and its d_type (DT_UNKNOWN when the
// listing does not tell). Takes the descriptor over and closes it.
// Returns false when the folder could not be read at all.
bool for_each_entry_at(int dir_fd, const std::function<void(int dir_fd, const char* name, unsigned char type)>& visit);

// The bytes of the regular files below `name` in `dir_fd` (or the file's own
// length); links, devices and pipes count 0; never fails.
std::uint64_t tree_size_at(int dir_fd, const char* name);

}  // namespace corvanel
