/*
 * Wraps libzip for reading: an archive opened from a descriptor, a path or memory becomes a
 * ZipArchive, which looks entries up by name or index and hands out streams that inflate them
 * piece by piece. A read by name goes through `find` to the read by index, which checks the
 * declared size and then lets `read_all` count the real bytes. Archive and stream handles sit in
 * unique_ptrs whose closers release them. A stream reads through its archive, so the archive has
 * to stay open while the stream is in use.
 */
#include "core/archive/zip_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <zip.h>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

zip_flags_t name_flags(ZipNames names) { return names == ZipNames::raw ? ZIP_FL_ENC_RAW : 0; }

Error reader_error(::zip* archive) { return Error(zip_strerror(archive)); }

// A failed open leaves no archive to ask, so the text is built from the code. It belongs to
// `error` and is taken before `zip_error_fini` frees it.
Error open_error(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    Error failure(zip_error_strerror(&error));
    zip_error_fini(&error);
    return failure;
}

Error too_large(std::uint64_t limit) { return Error("larger than " + std::to_string(limit) + " bytes"); }

}  // namespace

void ZipEntryStream::Closer::operator()(::zip_file* file) const { zip_fclose(file); }

Result<std::size_t> ZipEntryStream::read(char* out, std::size_t size) {
    zip_int64_t got = zip_fread(file_.get(), out, size);
    if (got < 0) return fail(Error(zip_file_strerror(file_.get())));
    return std::size_t(got);
}

Result<std::string> ZipEntryStream::read_all(std::uint64_t limit) {
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        std::size_t got = TRY(read(chunk, sizeof chunk));
        if (got == 0) return bytes;
        // `bytes` never passes `limit`, so the subtraction cannot wrap. With a limit of 100000 and
        // 65536 bytes held, a chunk of 34464 still fits and one of 34465 fails before it is
        // appended.
        if (std::uint64_t(got) > limit - bytes.size()) return fail(too_large(limit));
        bytes.append(chunk, got);
    }
}

// Discarding closes without writing anything back, which is all a reader needs.
void ZipArchive::Closer::operator()(::zip* archive) const { zip_discard(archive); }

std::size_t ZipArchive::entry_count() const {
    zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    return count > 0 ? std::size_t(count) : 0;
}

Result<ZipEntry> ZipArchive::entry(std::size_t index, ZipNames names) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive_.get(), zip_uint64_t(index), name_flags(names), &stat) != 0)
        return fail(reader_error(archive_.get()));
    ZipEntry entry;
    entry.name = (stat.valid & ZIP_STAT_NAME) && stat.name ? stat.name : "";
    entry.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    // Only an entry made on Unix carries a mode, in the upper 16 bits: 0x81ED0000 gives 0x81ED,
    // octal 100755, a plain file. Otherwise the mode stays 0 and the name alone decides the kind.
    if (zip_file_get_external_attributes(archive_.get(), zip_uint64_t(index), 0, &opsys, &attributes) == 0 &&
        opsys == ZIP_OPSYS_UNIX)
        entry.mode = attributes >> 16;
    // The folder test comes first, so a name ending in "/" is a folder even with a link's mode.
    if (entry.name.ends_with('/') || S_ISDIR(entry.mode))
        entry.kind = ZipEntryKind::folder;
    else if (S_ISLNK(entry.mode))
        entry.kind = ZipEntryKind::link;
    return entry;
}

std::vector<std::string> ZipArchive::entry_names(ZipNames names) const {
    std::vector<std::string> out;
    std::size_t count = entry_count();
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_.get(), zip_uint64_t(i), name_flags(names));
        // A name libzip cannot give becomes an empty string rather than being dropped, so
        // positions here stay equal to entry indexes.
        out.emplace_back(name ? name : "");
    }
    return out;
}

std::optional<std::size_t> ZipArchive::find(const std::string& name, ZipNames names) const {
    zip_int64_t index = zip_name_locate(archive_.get(), name.c_str(), name_flags(names));
    if (index < 0) return std::nullopt;
    return std::size_t(index);
}

Result<ZipEntryStream> ZipArchive::open(std::size_t index) const {
    ::zip_file* file = zip_fopen_index(archive_.get(), zip_uint64_t(index), 0);
    if (!file) return fail(reader_error(archive_.get()));
    return ZipEntryStream(file);
}

Result<std::string> ZipArchive::read(std::size_t index, std::uint64_t limit) const {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Refuses by the declared size before inflating anything. A failed lookup or a missing size is
    // let through, as `read_all` enforces the limit anyway.
    if (zip_stat_index(archive_.get(), zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > limit)
        return fail(too_large(limit));
    ZipEntryStream stream = TRY(open(index));
    return stream.read_all(limit);
}

Result<std::string> ZipArchive::read(const std::string& name, std::uint64_t limit) const {
    auto index = find(name);
    if (!index) return fail(Error("no such entry", ErrorKind::not_found).add_context("read " + name));
    return read(*index, limit).map_error(context("read " + name));
}

// libzip takes the descriptor over only on success, so the failure path closes it here; callers
// must not close it in either case.
Result<ZipArchive> open_zip_fd(int fd) {
    int code = 0;
    ::zip* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (!archive) {
        ::close(fd);
        return fail(open_error(code));
    }
    return ZipArchive(archive);
}

Result<ZipArchive> open_zip_path(const fs::path& path) {
    int code = 0;
    ::zip* archive = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!archive) return fail(open_error(code));
    return ZipArchive(archive);
}

Result<ZipArchive> open_zip_file(const fs::path& path, std::string_view not_an_archive) {
    return open_zip_file(path, "open the file", not_an_archive);
}

Result<ZipArchive> open_zip_file(const fs::path& path, std::string_view cannot_open, std::string_view not_an_archive) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno_error(errno).add_context(std::string(cannot_open)));
    return open_zip_fd(fd).map_error(context(std::string(not_an_archive)));
}

Result<ZipArchive> open_zip_view(std::string_view bytes, std::string_view not_an_archive) {
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes, which it reads in place for as long as the archive
    // is open.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    ::zip* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // The archive takes the source over only when the open succeeds; until then it has to be
        // freed here.
        if (source) zip_source_free(source);
        Error failure(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(failure.add_context(std::string(not_an_archive)));
    }
    zip_error_fini(&error);
    return ZipArchive(archive);
}

Result<ZipArchive> open_zip_bytes(std::string bytes, std::string_view not_an_archive) {
    // The string sits on the heap so that its bytes keep their address when the archive is moved;
    // a short string held directly would carry them along inside itself.
    auto owned = std::make_unique<const std::string>(std::move(bytes));
    ZipArchive archive = TRY(open_zip_view(*owned, not_an_archive));
    archive.bytes_ = std::move(owned);
    return archive;
}

std::optional<std::string> read_zip_entry(const ZipArchive& archive, const std::string& name, std::uint64_t limit) {
    auto bytes = archive.read(name, limit);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<std::string> read_zip_text(const ZipArchive& archive, const std::string& name, std::uint64_t limit) {
    auto text = read_zip_entry(archive, name, limit);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return text;
}

}  // namespace corvanel
