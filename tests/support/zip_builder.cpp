/*
 * Builds ZIP archives in two ways. One goes through libzip, which writes the file on close; the
 * in-memory variant runs it in a temporary folder and reads the result back. The other assembles
 * local records, central directory and end record by hand, so names and modes go in as given.
 */
#include "tests/support/zip_builder.hpp"

#include <cstdint>
#include <fstream>
#include <stdexcept>

#include <zip.h>
#include <zlib.h>

#include "tests/support/temp_dir.hpp"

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
        // The last argument 0 leaves the bytes owned by entries; libzip reads them at zip_close,
        // so entries must stay alive and unchanged until then.
        zip_source_t* source = zip_source_buffer(archive, content.data(), content.size(), 0);
        if (!source || zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_RAW) < 0) {
            // A source belongs to the archive only once zip_file_add succeeds; after a failure it
            // is still ours to free.
            zip_source_free(source);
            throw std::runtime_error(zip_strerror(archive));
        }
    }
    if (zip_close(archive) != 0) throw std::runtime_error(zip_strerror(archive));
}

std::string zip_file_bytes(const ZipEntries& entries) {
    TempDir dir;
    write_zip(dir / "archive.zip", entries);
    return read_text(dir / "archive.zip");
}

namespace {

// Low byte first, as ZIP requires; bits above the sixteenth are dropped. 0x0304 becomes 04 03.
void put16(std::string& out, std::uint32_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char((v >> 8) & 0xff));
}
void put32(std::string& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

}  // namespace

void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries) {
    std::string local, central;
    for (const auto& entry : entries) {
        std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(entry.content.data()), uInt(entry.content.size()));
        // Taken before this entry is appended, so it points at its local header. With a first
        // entry "a" holding "hi", the second starts at 30 + 1 + 2 = 33.
        std::uint32_t offset = std::uint32_t(local.size());
        std::uint32_t size = std::uint32_t(entry.content.size());
        put32(local, 0x04034b50);
        put16(local, 10);
        put16(local, 0);
        put16(local, 0);  // stored
        put16(local, 0);
        put16(local, 0x21);
        put32(local, crc);
        put32(local, size);
        put32(local, size);
        put16(local, std::uint32_t(entry.name.size()));
        put16(local, 0);
        local += entry.name;
        local += entry.content;

        put32(central, 0x02014b50);
        put16(central, (3u << 8) | 20);  // made on Unix, so the mode is read
        put16(central, 10);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, std::uint32_t(entry.name.size()));
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        // The Unix mode sits in the upper half of the external attributes: 0100644 is 0x81a4,
        // stored as 0x81a40000.
        put32(central, std::uint32_t(entry.unix_mode) << 16);
        put32(central, offset);
        central += entry.name;
    }
    std::string end;
    put32(end, 0x06054b50);
    put16(end, 0);
    put16(end, 0);
    put16(end, std::uint32_t(entries.size()));
    put16(end, std::uint32_t(entries.size()));
    put32(end, std::uint32_t(central.size()));
    // The central directory starts where the local records end, which holds only while local is
    // written first.
    put32(end, std::uint32_t(local.size()));
    put16(end, 0);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << local << central << end;
    if (!out) throw std::runtime_error("write " + path.string());
}

}  // namespace corvanel::testing
