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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail(errno_error(errno).add_context("open the file"));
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

std::optional<std::string> read_zip_text(const ZipArchive& archive, const std::string& name, std::uint64_t limit) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat(archive.get(), name.c_str(), ZIP_FL_ENC_RAW, &stat) != 0) return std::nullopt;
    if (!(stat.valid & ZIP_STAT_SIZE) || stat.size > limit) return std::nullopt;
    zip_file_t* file = zip_fopen_index(archive.get(), stat.index, 0);
    if (!file) return std::nullopt;
    std::string text(static_cast<std::size_t>(stat.size), '\0');
    zip_int64_t got = text.empty() ? 0 : zip_fread(file, text.data(), text.size());
    // One byte more must give nothing: the stored size is the archive's word, not a promise.
    char extra;
    bool longer = zip_fread(file, &extra, 1) > 0;
    zip_fclose(file);
    if (got != static_cast<zip_int64_t>(text.size()) || longer) return std::nullopt;
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace corvanel
