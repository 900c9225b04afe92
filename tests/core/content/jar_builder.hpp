// Mod jars made by the tests: ZIP archives written with libzip, entries
// deflated or stored, and whole jars as bytes for nesting inside another.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvanel::testing {

struct ZipEntry {
    std::string name;
    std::string bytes;
    bool stored = false;  // no compression: the bytes stand in the file as they are
};

// Writes the archive at `path` (folders created); throws when libzip fails.
void write_zip(const std::filesystem::path& path, const std::vector<ZipEntry>& entries);

// The archive's bytes.
std::string zip_bytes(const std::vector<ZipEntry>& entries);

// A jar holding only fabric.mod.json with this text.
void write_mod_jar(const std::filesystem::path& path, const std::string& mod_json, bool stored = false);

// A jar whose fabric.mod.json is there but fails its checksum, so it cannot be read.
void write_damaged_mod_jar(const std::filesystem::path& path);

}  // namespace corvanel::testing
