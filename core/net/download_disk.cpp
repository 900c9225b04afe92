// The on-disk side of downloads besides the streamed body (part_file.cpp): the
// check of a file already there.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "core/net/download.hpp"
#include "core/support/files.hpp"

namespace corvanel {

bool file_is_current(const DownloadItem& item) {
    struct stat info {};
    if (::stat(item.dest.c_str(), &info) != 0) return false;
    // The length first: a file of the wrong length is never read.
    if (item.size && static_cast<std::uint64_t>(info.st_size) != *item.size) return false;
    if (item.hash.kind == HashKind::none) return true;
    auto actual = file_digest_hex(item.hash.kind, item.dest);
    return actual && digest_matches(item.hash, *actual);
}

}  // namespace corvanel
