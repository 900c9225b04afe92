/*
 * Guards a data folder with an exclusive flock on a file inside it; the returned object owns the
 * open descriptor, and closing that descriptor gives the lock up.
 */
#include "core/support/folder_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace corvanel {

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is given up before the other's descriptor is taken over.
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) ::close(fd_);
}

Result<FolderLock> lock_folder(const fs::path& folder) {
    fs::path path = folder / folder_lock_file_name;
    // O_NOFOLLOW makes the open fail when a symbolic link bears the lock file's name.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(io_error("open", path, std::error_code(errno, std::generic_category())));
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // errno is saved first because close may overwrite it.
        int why = errno;
        ::close(fd);
        if (why == EWOULDBLOCK)
            return fail("Corvanel Client is already running with the data folder " + folder.string() +
                        ". Switch to that window, or close it and start again.");
        return fail(io_error("lock", path, std::error_code(why, std::generic_category())));
    }
    return FolderLock(fd);
}

}  // namespace corvanel
