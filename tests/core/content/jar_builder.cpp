/*
 * Builds zip archives on disk for the tests, with libzip doing the writing. The other helpers all
 * go through `write_zip`: one reads the archive back as bytes, one fills in a single entry, and
 * one spoils a finished archive. Failures are thrown, so a broken test input ends the test at
 * once.
 */
#include "tests/core/content/jar_builder.hpp"

#include <zip.h>

#include <stdexcept>

#include "tests/support/temp_dir.hpp"

namespace corvanel::testing {

void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries) {
    std::filesystem::create_directories(path.parent_path());
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) throw std::runtime_error("zip_open failed");
    for (const auto& entry : entries) {
        // The final 0 leaves the buffer with the caller: libzip keeps only a pointer, so `entries`
        // has to stay unchanged until the archive is closed.
        zip_source_t* source = zip_source_buffer(archive, entry.bytes.data(), entry.bytes.size(), 0);
        zip_int64_t index = source ? zip_file_add(archive, entry.name.c_str(), source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            // The archive takes over the source only when adding succeeds; after a failure it
            // still belongs to this function.
            if (source) zip_source_free(source);
            zip_discard(archive);
            throw std::runtime_error("zip_file_add failed");
        }
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                 entry.stored ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0);
    }
    // The buffers are read here, while the entries still hold them.
    if (zip_close(archive) != 0) {
        // A failed close leaves the archive open, so it has to be discarded to free it.
        zip_discard(archive);
        throw std::runtime_error("zip_close failed");
    }
}

std::string zip_bytes(const std::vector<ZipEntry>& entries) {
    TempDir dir;
    write_zip(dir / "x.zip", entries);
    return read_text(dir / "x.zip");
}

void write_mod_jar(const std::filesystem::path& path, const std::string& mod_json, bool stored) {
    write_zip(path, {{"fabric.mod.json", mod_json, stored}});
}

void write_damaged_mod_jar(const std::filesystem::path& path) {
    // Stored, not deflated, so that the text can be found in the raw bytes.
    std::string bytes = zip_bytes({{"fabric.mod.json", R"({"id":"damaged"})", true}});
    std::size_t at = bytes.find("damaged");
    if (at == std::string::npos) throw std::runtime_error("the stored text is not in the jar");
    // Changes one byte and no length: the archive still opens and lists its entry, but the
    // recorded checksum no longer fits the content.
    bytes[at] = 'D';
    write_text(path, bytes);
}

}  // namespace corvanel::testing
