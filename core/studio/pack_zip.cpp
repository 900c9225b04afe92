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

struct OpenFile {
    int fd = -1;
    std::uint64_t size = 0;
};

// Opens without blocking: a pipe or a device named like a pack must not hold a
// worker. Only a regular file gets past.
Result<OpenFile> open_regular(const fs::path& path, std::string_view verb) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return fail(errno_error(errno).add_context(std::string(verb) + " " + path.string()));
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        int err = errno;
        ::close(fd);
        return fail(errno_error(err).add_context(std::string(verb) + " " + path.string()));
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return fail(Error("not a regular file").add_context(std::string(verb) + " " + path.string()));
    }
    return OpenFile{fd, std::uint64_t(info.st_size)};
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
    int fd = TRY(open_regular(path, "open")).fd;
    return open_zip_fd(fd).map_error(context("read " + shown.string()));
}

Result<std::optional<std::string>> read_regular_file(const fs::path& path, std::uint64_t limit) {
    OpenFile file = TRY(open_regular(path, "read"));
    // One byte past the limit is enough to know the file is too big, also when
    // it grew after it was measured.
    const std::uint64_t most = limit + 1;
    std::string bytes(std::size_t(std::min(file.size + 1, most)), '\0');
    std::size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (bytes.size() >= most) break;
            bytes.resize(std::size_t(std::min<std::uint64_t>(most, bytes.size() * 2 + (1 << 16))));
        }
        ssize_t got = ::read(file.fd, bytes.data() + have, bytes.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(file.fd);
            return fail(errno_error(err).add_context("read " + path.string()));
        }
        if (got == 0) break;
        have += std::size_t(got);
    }
    ::close(file.fd);
    if (have > limit) return std::optional<std::string>();
    bytes.resize(have);
    return std::optional<std::string>(std::move(bytes));
}

Result<std::optional<HashedCopy>> copy_regular_file_hashed(const fs::path& path, const fs::path& dir,
                                                           std::uint64_t limit) {
    OpenFile file = TRY(open_regular(path, "read"));
    fs::path temp = new_copy_temp(dir);
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (out < 0) {
        int err = errno;
        ::close(file.fd);
        return fail(errno_error(err).add_context("write " + temp.string()));
    }
    auto give_up = [&](int err, const fs::path& named, std::string_view verb) {
        ::close(out);
        ::close(file.fd);
        ::unlink(temp.c_str());
        return fail(errno_error(err).add_context(std::string(verb) + " " + named.string()));
    };
    constexpr std::size_t piece = 1 << 20;
    auto buffer = std::make_unique_for_overwrite<char[]>(piece);
    Digest digest(HashKind::sha1);
    std::uint64_t total = 0;
    for (;;) {
        ssize_t got = ::read(file.fd, buffer.get(), piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return give_up(errno, path, "read");
        if (got == 0) break;
        total += std::uint64_t(got);
        // The budget holds for what is read, also from a file that grew since it was measured.
        if (total > limit) {
            ::close(out);
            ::close(file.fd);
            ::unlink(temp.c_str());
            return std::optional<HashedCopy>();
        }
        std::string_view bytes(buffer.get(), std::size_t(got));
        digest.update(bytes);
        if (!write_all(out, bytes).has_value()) return give_up(errno ? errno : EIO, temp, "write");
    }
    ::close(file.fd);
    if (::close(out) != 0) {
        int err = errno;
        ::unlink(temp.c_str());
        return fail(errno_error(err).add_context("write " + temp.string()));
    }
    return std::optional<HashedCopy>(HashedCopy{std::move(temp), digest.finish_hex()});
}

}  // namespace corvanel
