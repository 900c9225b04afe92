// Small ZIP archives for tests: entries in the order given, a name ending in
// "/" stored as a folder entry, names stored byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvanel::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // name, content

void write_zip(const std::filesystem::path& path, const ZipEntries& entries);

// The bytes write_zip would write, for nesting in another archive or reading
// from memory.
std::string zip_file_bytes(const ZipEntries& entries);

// An entry written byte for byte by hand, for names and modes the archive
// library refuses to make: a NUL inside the name, a Unix link mode.
struct RawZipEntry {
    std::string name;
    std::string content;
    unsigned unix_mode = 0100644;  // 0120777 marks a symbolic link whose target is the content
};

// Stored (not compressed), one central directory, no extensions.
void write_raw_zip(const std::filesystem::path& path, const std::vector<RawZipEntry>& entries);

}  // namespace corvanel::testing
