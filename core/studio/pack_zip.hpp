// The Studio's own ZIP work: archives built in memory for the styles pack and
// for packed folders, and pack files opened without ever waiting on something
// that only looks like a file (a named pipe called x.zip, a device).
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/packs/zip_read.hpp"
#include "core/support/error.hpp"

struct zip_source;

namespace corvanel {

namespace fs = std::filesystem;

struct ZipEntryOptions {
    // Unix permission bits of a regular file; none leaves the writer's default.
    std::optional<std::uint32_t> unix_mode;
};

// Entries are deflated at level 6 and dated 1980-01-01 00:00:00, never the
// local time, so the same content always gives the same bytes.
class MemoryZipWriter {
public:
    static Result<MemoryZipWriter> create();
    MemoryZipWriter(MemoryZipWriter&&) noexcept;
    MemoryZipWriter& operator=(MemoryZipWriter&&) noexcept;
    ~MemoryZipWriter();

    // The writer keeps `bytes` until the archive is finished.
    Status add(const std::string& name, std::string bytes, const ZipEntryOptions& options = {});
    // The whole archive; the writer is spent afterwards.
    Result<std::string> finish();

private:
    MemoryZipWriter() = default;
    void discard();

    ::zip_source* buffer_ = nullptr;
    ::zip* archive_ = nullptr;
    std::deque<std::string> contents_;
};

// "open <path>" over the system's error (also for anything but a regular file,
// links followed), then "read <shown>" over the archive reader's: `shown` is
// the path itself unless the file is a copy of the player's own.
Result<ZipArchive> open_pack_zip(const fs::path& path, const fs::path& shown);
inline Result<ZipArchive> open_pack_zip(const fs::path& path) { return open_pack_zip(path, path); }

// At most `limit` bytes of a regular file (links followed): nothing when the
// file holds more. Failures read "read <path>: <why>".
Result<std::optional<std::string>> read_regular_file(const fs::path& path, std::uint64_t limit);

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
