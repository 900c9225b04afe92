// One launcher per data folder: an advisory lock (flock) on a file in it,
// held for the whole run. The single-instance hand-over only reaches a
// launcher on the same desktop bus; a second session of the same player, or a
// start with another bus, would otherwise run a second launcher on the same
// records, and each would write over the other's saves.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr std::string_view folder_lock_file_name = ".launcher.lock";

class FolderLock {
public:
    FolderLock() = default;
    explicit FolderLock(int fd) : fd_(fd) {}
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();  // the lock goes with the descriptor

    bool held() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

// Takes the lock of `folder` without waiting. Held elsewhere: fails with a
// text that says so and what to do; the lock file cannot be opened: that error.
// The descriptor is never inherited by the games the launcher starts.
Result<FolderLock> lock_folder(const fs::path& folder);

}  // namespace corvanel
