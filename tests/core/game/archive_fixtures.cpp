/*
 * Turns lists of entries into archive bytes for tests. The entry makers fill one struct whose data
 * field is the content of a file or the target of a link, and the two writers translate it into
 * tar.gz or ZIP. Names and targets are passed on unchecked, so a list can hold paths an extractor
 * has to refuse. The tar writer collects its output in memory, while the ZIP writer goes through a
 * temporary file.
 */
#include "tests/core/game/archive_fixtures.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <stdexcept>

#include "tests/support/temp_dir.hpp"

namespace corvanel::testing {
namespace {

// libarchive hands over its output block by block; returning the full size tells it that
// everything was taken. out is the string given to archive_write_open, which must live until the
// writer is closed.
la_ssize_t append_output(archive*, void* out, const void* data, size_t size) {
    static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
    return static_cast<la_ssize_t>(size);
}

}  // namespace

ArchiveEntry file_entry(std::string name, std::string data, unsigned mode) {
    return {ArchiveEntry::Kind::file, std::move(name), std::move(data), mode};
}
ArchiveEntry dir_entry(std::string name, unsigned mode) {
    return {ArchiveEntry::Kind::directory, std::move(name), "", mode};
}
ArchiveEntry symlink_entry(std::string name, std::string target) {
    return {ArchiveEntry::Kind::symlink, std::move(name), std::move(target), 0777};
}
ArchiveEntry hardlink_entry(std::string name, std::string existing) {
    return {ArchiveEntry::Kind::hardlink, std::move(name), std::move(existing), 0644};
}

std::string make_tar_gz(const std::vector<ArchiveEntry>& entries) {
    std::string out;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    if (archive_write_open(writer, &out, nullptr, append_output, nullptr) != ARCHIVE_OK)
        throw std::runtime_error("tar writer failed to open");
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, e.mode);
        switch (e.kind) {
            case ArchiveEntry::Kind::file:
                archive_entry_set_filetype(entry, AE_IFREG);
                // A tar header comes before the data and states its length, so the size must be
                // set here.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.data.size()));
                break;
            case ArchiveEntry::Kind::directory:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case ArchiveEntry::Kind::symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                archive_entry_set_symlink(entry, e.data.c_str());
                break;
            case ArchiveEntry::Kind::hardlink:
                // A hard link is a regular entry that names another path in the archive; no data
                // follows it.
                archive_entry_set_filetype(entry, AE_IFREG);
                archive_entry_set_hardlink(entry, e.data.c_str());
                break;
        }
        if (archive_write_header(writer, entry) != ARCHIVE_OK) throw std::runtime_error("tar header failed");
        if (e.kind == ArchiveEntry::Kind::file) archive_write_data(writer, e.data.data(), e.data.size());
        archive_entry_free(entry);
    }
    // Closing writes the end of the archive and of the gzip stream, so out is incomplete before
    // this.
    archive_write_close(writer);
    archive_write_free(writer);
    return out;
}

std::string make_zip(const std::vector<ArchiveEntry>& entries) {
    TempDir dir;
    fs::path path = dir / "made.zip";
    int code = 0;
    zip_t* writer = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!writer) throw std::runtime_error("zip writer failed to open");
    for (const auto& e : entries) {
        zip_int64_t index = -1;
        // A hard link keeps this type, so in a ZIP it becomes a regular file whose content is the
        // target path.
        unsigned type = S_IFREG;
        if (e.kind == ArchiveEntry::Kind::directory) {
            index = zip_dir_add(writer, e.name.c_str(), ZIP_FL_ENC_UTF_8);
            type = S_IFDIR;
        } else {
            // The buffer is read when the archive is closed; the entries outlive that.
            zip_source_t* source = zip_source_buffer(writer, e.data.data(), e.data.size(), 0);
            // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry, where the tar
            // writer keeps both.
            index = zip_file_add(writer, e.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (e.kind == ArchiveEntry::Kind::symlink) type = S_IFLNK;
        }
        if (index < 0) throw std::runtime_error("zip entry failed: " + e.name);
        // The Unix mode sits in the upper 16 bits: a link with 0777 gives 0xA1FF, stored as
        // 0xA1FF0000. Without it the link would look like a file holding a path.
        zip_file_set_external_attributes(writer, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>(type | e.mode) << 16);
    }
    // libzip writes the file only now, so reading it back has to wait for a successful close.
    if (zip_close(writer) != 0) throw std::runtime_error("zip writer failed to close");
    return read_text(path);
}

// lib/ has no entry of its own, so an extractor must create it from the file paths. The script
// needs 0755 to be runnable, and it prints to stderr the same version that release states.
std::vector<ArchiveEntry> fake_java_home(const std::string& top, const std::string& version) {
    return {
        dir_entry(top + "/"),
        dir_entry(top + "/bin/"),
        file_entry(top + "/bin/java", "#!/bin/sh\necho 'openjdk version \"" + version + "\"' >&2\n", 0755),
        file_entry(top + "/lib/jvm.cfg", "-server KNOWN\n"),
        file_entry(top + "/lib/modules", "modules"),
        file_entry(top + "/release", "IMPLEMENTOR=\"Eclipse Adoptium\"\nJAVA_VERSION=\"" + version + "\"\n"),
    };
}

}  // namespace corvanel::testing
