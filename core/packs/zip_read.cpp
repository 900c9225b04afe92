#include "core/packs/zip_read.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <zip.h>

#include "core/support/text.hpp"

namespace corvanel {

void ZipArchive::Closer::operator()(::zip* archive) const { zip_discard(archive); }

std::vector<std::string> ZipArchive::raw_entry_names() const {
    std::vector<std::string> names;
    zip_int64_t count = zip_get_num_entries(archive_.get(), 0);
    names.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive_.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        names.emplace_back(name ? name : "");
    }
    return names;
}

Result<ZipArchive> open_zip_file(const fs::path& path, std::string_view not_an_archive) {
    return open_zip_file(path, "open the file", not_an_archive);
}

Result<ZipArchive> open_zip_file(const fs::path& path, std::string_view cannot_open, std::string_view not_an_archive) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno_error(errno).add_context(std::string(cannot_open)));
    int code = 0;
    ::zip* archive = zip_fdopen(fd, ZIP_RDONLY, &code);
    if (!archive) {
        ::close(fd);
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        Error failure(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(failure.add_context(std::string(not_an_archive)));
    }
    return ZipArchive(archive);
}

Result<ZipArchive> open_zip_view(std::string_view bytes, std::string_view not_an_archive) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    ::zip* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        if (source) zip_source_free(source);
        Error failure(zip_error_strerror(&error));
        zip_error_fini(&error);
        return fail(failure.add_context(std::string(not_an_archive)));
    }
    zip_error_fini(&error);
    return ZipArchive(archive);
}

Result<ZipArchive> open_zip_bytes(std::string bytes, std::string_view not_an_archive) {
    auto owned = std::make_unique<const std::string>(std::move(bytes));
    ZipArchive view = TRY(open_zip_view(*owned, not_an_archive));
    return std::move(view).keeping(std::move(owned));
}

Result<std::string> read_open_zip_entry(::zip_file* entry, std::uint64_t limit) {
    std::string bytes;
    char chunk[64 * 1024];
    for (;;) {
        zip_int64_t got = zip_fread(entry, chunk, sizeof chunk);
        if (got < 0) return fail(Error(zip_file_strerror(entry)));
        if (got == 0) return bytes;
        if (std::uint64_t(got) > limit - bytes.size()) return fail("larger than " + std::to_string(limit) + " bytes");
        bytes.append(chunk, std::size_t(got));
    }
}

std::optional<std::string> read_zip_entry(const ZipArchive& archive, const std::string& name, std::uint64_t limit) {
    zip_int64_t index = zip_name_locate(archive.get(), name.c_str(), ZIP_FL_ENC_RAW);
    if (index < 0) return std::nullopt;
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), zip_uint64_t(index), 0, &stat) == 0 && (stat.valid & ZIP_STAT_SIZE) &&
        stat.size > limit)
        return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive.get(), zip_uint64_t(index), 0);
    if (!file) return std::nullopt;
    auto bytes = read_open_zip_entry(file, limit);
    zip_fclose(file);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

std::optional<std::string> read_zip_text(const ZipArchive& archive, const std::string& name, std::uint64_t limit) {
    auto text = read_zip_entry(archive, name, limit);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return text;
}

}  // namespace corvanel
