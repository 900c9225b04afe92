#include "core/studio/pack_zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

#include "core/support/digest.hpp"
#include "core/support/files.hpp"

namespace corvanel {

namespace {

// Opens without blocking: a pipe or a device named like a pack must not hold a
// worker. Only a regular file gets past.
Result<OwnedFd> open_regular(const fs::path& path, std::string_view verb) {
    return open_regular_file(path).map_error(context(std::string(verb) + " " + path.string()));
}

// One name per copy, also for copies running side by side in this process;
// named as the atomic writer names its temporaries, so a run cut short leaves
// nothing that the next start's clean-up misses.
fs::path new_copy_temp(const fs::path& dir) {
    static std::atomic<std::uint64_t> copies{0};
    return replace_temp_path(dir / ("import-" + std::to_string(copies.fetch_add(1))));
}

}  // namespace

Result<ZipArchive> open_pack_zip(const fs::path& path, const fs::path& shown) {
    OwnedFd fd = TRY(open_regular(path, "open"));
    return open_zip_fd(fd.release()).map_error(context("read " + shown.string()));
}

Result<std::optional<HashedCopy>> copy_regular_file_hashed(const fs::path& path, const fs::path& dir,
                                                           std::uint64_t limit) {
    OwnedFd file = TRY(open_regular(path, "read"));
    fs::path temp = new_copy_temp(dir);
    OwnedFd out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!out) return fail(errno_error(errno).add_context("write " + temp.string()));
    auto give_up = [&](int err, const fs::path& named, std::string_view verb) {
        out = OwnedFd();
        ::unlink(temp.c_str());
        return fail(errno_error(err).add_context(std::string(verb) + " " + named.string()));
    };
    constexpr std::size_t piece = 1 << 20;
    auto buffer = std::make_unique_for_overwrite<char[]>(piece);
    Digest digest(HashKind::sha1);
    std::uint64_t total = 0;
    for (;;) {
        ssize_t got = ::read(file.get(), buffer.get(), piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return give_up(errno, path, "read");
        if (got == 0) break;
        total += std::uint64_t(got);
        // The budget holds for what is read, also from a file that grew since it was measured.
        if (total > limit) {
            out = OwnedFd();
            ::unlink(temp.c_str());
            return std::optional<HashedCopy>();
        }
        std::string_view bytes(buffer.get(), std::size_t(got));
        digest.update(bytes);
        if (!write_all(out.get(), bytes).has_value()) return give_up(errno ? errno : EIO, temp, "write");
    }
    if (::close(out.release()) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail(errno_error(err).add_context("write " + temp.string()));
    }
    return std::optional<HashedCopy>(HashedCopy{std::move(temp), digest.finish_hex()});
}

}  // namespace corvanel
