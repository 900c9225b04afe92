/*
 * Walks folders through open descriptors and adds up file sizes. An opened folder goes to
 * for_each_entry_at, which owns the descriptor from then on, and the callback reaches children
 * relative to it. tree_size_at repeats this for each level, holding one descriptor open per level.
 */
#include "core/files/walk.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace corvanel {

std::uint64_t time_ms(const struct timespec& time) {
    if (time.tv_sec < 0) return 0;
    // 2 s and 500000000 ns give 2500.
    return static_cast<std::uint64_t>(time.tv_sec) * 1000 + static_cast<std::uint64_t>(time.tv_nsec) / 1000000;
}

int open_folder_at(int dir_fd, const char* name) {
    return ::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int open_folder(const fs::path& path, bool follow) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

bool for_each_entry_at(int dir_fd, const std::function<void(int, const char*, unsigned char)>& visit) {
    // Accepts the -1 of a failed open, so callers can pass the result straight in.
    if (dir_fd < 0) return false;
    // On success the stream owns the descriptor and closedir closes it; only a failure leaves it
    // to be closed by hand.
    DIR* dir = ::fdopendir(dir_fd);
    if (!dir) {
        ::close(dir_fd);
        return false;
    }
    int fd = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        visit(fd, entry->d_name, entry->d_type);
    }
    ::closedir(dir);
    return true;
}

std::uint64_t tree_size_at(int dir_fd, const char* name) {
    struct stat info {};
    if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return 0;
    if (S_ISREG(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
    if (!S_ISDIR(info.st_mode)) return 0;
    std::uint64_t total = 0;
    for_each_entry_at(open_folder_at(dir_fd, name), [&](int fd, const char* child, unsigned char type) {
        // Skips these without a stat; DT_UNKNOWN goes on, and fstatat decides.
        if (type == DT_LNK || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK) return;
        total += tree_size_at(fd, child);
    });
    return total;
}

}  // namespace corvanel
