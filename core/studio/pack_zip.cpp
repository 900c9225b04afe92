#include "core/studio/pack_zip.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <memory>
#include <utility>

#include <zip.h>

#include "core/support/digest.hpp"
#include "core/support/files.hpp"

namespace corvanel {

namespace {

// 1980-01-01 00:00:00 in the archive's own date and time fields.
constexpr zip_uint16_t dos_date_1980 = 0x0021;
constexpr zip_uint16_t dos_time_midnight = 0x0000;
constexpr zip_uint32_t deflate_level = 6;

Error zip_failure(zip_error_t* error) { return Error(zip_error_strerror(error)); }

Error archive_failure(::zip* archive) { return Error(zip_strerror(archive)); }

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

Result<MemoryZipWriter> MemoryZipWriter::create() {
    MemoryZipWriter writer;
    zip_error_t error;
    zip_error_init(&error);
    writer.buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!writer.buffer_) {
        Error failure = zip_failure(&error);
        zip_error_fini(&error);
        return fail(failure);
    }
    // Kept past zip_close, which would otherwise free the finished bytes.
    zip_source_keep(writer.buffer_);
    writer.archive_ = zip_open_from_source(writer.buffer_, ZIP_TRUNCATE, &error);
    if (!writer.archive_) {
        Error failure = zip_failure(&error);
        zip_error_fini(&error);
        return fail(failure);
    }
    zip_error_fini(&error);
    return writer;
}

MemoryZipWriter::MemoryZipWriter(MemoryZipWriter&& other) noexcept
    : buffer_(std::exchange(other.buffer_, nullptr)),
      archive_(std::exchange(other.archive_, nullptr)),
      contents_(std::move(other.contents_)) {}

MemoryZipWriter& MemoryZipWriter::operator=(MemoryZipWriter&& other) noexcept {
    if (this != &other) {
        discard();
        buffer_ = std::exchange(other.buffer_, nullptr);
        archive_ = std::exchange(other.archive_, nullptr);
        contents_ = std::move(other.contents_);
    }
    return *this;
}

MemoryZipWriter::~MemoryZipWriter() { discard(); }

void MemoryZipWriter::discard() {
    if (archive_) zip_discard(archive_);
    if (buffer_) zip_source_free(buffer_);
    archive_ = nullptr;
    buffer_ = nullptr;
}

Status MemoryZipWriter::add(const std::string& name, std::string bytes, const ZipEntryOptions& options) {
    if (!archive_) return fail("the archive is already finished");
    const std::string& kept = contents_.emplace_back(std::move(bytes));
    zip_source_t* source = zip_source_buffer(archive_, kept.data(), kept.size(), 0);
    if (!source) return fail(archive_failure(archive_));
    zip_int64_t index = zip_file_add(archive_, name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(source);
        return fail(archive_failure(archive_));
    }
    auto at = zip_uint64_t(index);
    bool set = zip_set_file_compression(archive_, at, ZIP_CM_DEFLATE, deflate_level) == 0 &&
               zip_file_set_dostime(archive_, at, dos_time_midnight, dos_date_1980, 0) == 0;
    if (set && options.unix_mode)
        set = zip_file_set_external_attributes(archive_, at, 0, ZIP_OPSYS_UNIX,
                                               zip_uint32_t(S_IFREG | *options.unix_mode) << 16) == 0;
    if (!set) return fail(archive_failure(archive_));
    return {};
}

Result<std::string> MemoryZipWriter::finish() {
    if (!archive_) return fail("the archive is already finished");
    if (zip_get_num_entries(archive_, 0) <= 0) {
        // libzip writes no archive at all for no entries; an empty one is
        // just its end record.
        discard();
        return std::string("PK\x05\x06", 4) + std::string(18, '\0');
    }
    if (zip_close(archive_) != 0) return fail(archive_failure(archive_));
    archive_ = nullptr;
    contents_.clear();

    zip_source_t* buffer = std::exchange(buffer_, nullptr);
    std::string bytes;
    Status read_back = [&]() -> Status {
        if (zip_source_open(buffer) != 0) return fail(zip_failure(zip_source_error(buffer)));
        bool ok = zip_source_seek(buffer, 0, SEEK_END) == 0;
        zip_int64_t size = ok ? zip_source_tell(buffer) : -1;
        ok = size >= 0 && zip_source_seek(buffer, 0, SEEK_SET) == 0;
        if (ok) {
            bytes.resize(std::size_t(size));
            ok = zip_source_read(buffer, bytes.data(), zip_uint64_t(size)) == size;
        }
        Error failure = zip_failure(zip_source_error(buffer));
        zip_source_close(buffer);
        if (!ok) return fail(failure);
        return {};
    }();
    zip_source_free(buffer);
    if (!read_back) return fail(read_back.error());
    return bytes;
}

Result<ZipArchive> open_pack_zip(const fs::path& path, const fs::path& shown) {
    int fd = TRY(open_regular(path, "open")).fd;
    int code = 0;
    ::zip* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (!archive) {
        ::close(fd);
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        Error failure = zip_failure(&error);
        zip_error_fini(&error);
        return fail(failure.add_context("read " + shown.string()));
    }
    return ZipArchive(archive);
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
