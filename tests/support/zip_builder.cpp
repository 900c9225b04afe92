#include "tests/support/zip_builder.hpp"

#include <stdexcept>

#include <zip.h>

namespace corvanel::testing {

void write_zip(const std::filesystem::path& path, const ZipEntries& entries) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) throw std::runtime_error("zip_open failed for " + path.string());
    for (const auto& [name, content] : entries) {
        if (!name.empty() && name.back() == '/') {
            if (zip_dir_add(archive, name.c_str(), ZIP_FL_ENC_RAW) < 0) throw std::runtime_error(zip_strerror(archive));
            continue;
        }
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW) < 0) {
            zip_source_free(source);
            throw std::runtime_error(zip_strerror(archive));
        }
    }
    if (zip_close(archive) != 0) throw std::runtime_error(zip_strerror(archive));
}

}  // namespace corvanel::testing
