// The on-disk side of downloads besides the streamed body (part_file.cpp): the
// check of a file already there, and the atomic write.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "core/net/download.hpp"
#include "core/support/files.hpp"

namespace corvanel {

namespace {

std::atomic<std::uint64_t> temp_sequence{0};

Status write_whole(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return fail(errno_error(errno));
    const char* data = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(errno_error(err));
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    if (::close(fd) != 0) return fail(errno_error(errno));
    return {};
}

}  // namespace

bool file_is_current(const DownloadItem& item) {
    struct stat info {};
    if (::stat(item.dest.c_str(), &info) != 0) return false;
    // The length first: a file of the wrong length is never read.
    if (item.size && static_cast<std::uint64_t>(info.st_size) != *item.size) return false;
    if (item.hash.kind == HashKind::none) return true;
    auto actual = file_digest_hex(item.hash.kind, item.dest);
    return actual && digest_matches(item.hash, *actual);
}

fs::path atomic_temp_path(const fs::path& path) {
    return fs::path(path.native() + "." + std::to_string(::getpid()) + "-" +
                    std::to_string(temp_sequence.fetch_add(1)) + ".part");
}

Status write_file_atomic(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) TRY(create_dirs(path.parent_path()));
    fs::path temp = atomic_temp_path(path);
    Status written = write_whole(temp, bytes);
    if (written) {
        std::error_code ec;
        fs::rename(temp, path, ec);
        if (!ec) return {};
        written = fail(system_error(ec));
    }
    // A failed attempt leaves nothing beside the destination.
    std::error_code ignored;
    fs::remove(temp, ignored);
    return written;
}

}  // namespace corvanel
