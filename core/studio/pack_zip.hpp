// The Studio's own file work: pack files opened without ever waiting on
// something that only looks like a file (a named pipe called x.zip, a device),
// read or copied within a limit. Its archives are written by ZipWriter
// (core/archive/zip_writer.hpp).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/archive/zip_reader.hpp"
#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// "open <path>" over the system's error (also for anything but a regular file,
// links followed), then "read <shown>" over the archive reader's: `shown` is
// the path itself unless the file is a copy of the player's own.
Result<ZipArchive> open_pack_zip(const fs::path& path, const fs::path& shown);
inline Result<ZipArchive> open_pack_zip(const fs::path& path) { return open_pack_zip(path, path); }

struct HashedCopy {
    fs::path temp;     // in the folder asked for; the caller renames or removes it
    std::string sha1;  // of the bytes copied
};

// Copies at most `limit` bytes of a regular file (links followed) into a new
// temporary file in `dir`, in one pass that hashes each piece on its way, so a
// large pack is never whole in memory. Nothing, and no temporary file left,
// when the file holds more. Failures read "read <path>: <why>" or
// "write <temp>: <why>" and leave no temporary file either.
Result<std::optional<HashedCopy>> copy_regular_file_hashed(const fs::path& path, const fs::path& dir,
                                                           std::uint64_t limit);

}  // namespace corvanel
