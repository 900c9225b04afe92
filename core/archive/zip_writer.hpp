// Writing ZIP archives (exports, Studio packs): every entry is deflated at
// level 6 and dated 1980-01-01 00:00:00, never the local time, so the same
// content always gives the same bytes. An archive is written to a file, built
// beside it and renamed over it only when complete, or held in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// Without the 64-bit extension a ZIP entry holds less than 4 GiB.
inline constexpr std::uint64_t zip_entry_size_limit = 0xFFFFFFFFull;

struct ZipEntryOptions {
    // Unix permission bits of a regular file; none leaves the writer's default.
    std::optional<std::uint32_t> unix_mode;
    // The name is flagged as UTF-8; else the archive writer guesses its encoding.
    bool utf8_name = false;
};

class ZipWriter {
public:
    // An archive for `target`: creates a new, empty temporary file beside it
    // (never an existing one), so a folder that is missing or not writable
    // fails here with "create <target>" before any file is read.
    static Result<ZipWriter> create(const fs::path& target);
    // An archive built in memory, handed over by finish_bytes().
    static Result<ZipWriter> create_in_memory();

    ZipWriter(ZipWriter&&) noexcept;
    ZipWriter& operator=(ZipWriter&&) noexcept;
    // An unfinished archive is discarded, with its temporary file.
    ~ZipWriter();

    // The writer keeps `bytes` until the archive is finished.
    Status add_bytes(const std::string& name, std::string bytes, const ZipEntryOptions& options = {});
    // The first `size` bytes of `source` (links followed), read in pieces when
    // the archive is finished, so memory stays flat whatever its size. A file
    // that cannot be read then fails the finish with "read <source>".
    Status add_file(const std::string& name, const fs::path& source, std::uint64_t size,
                    const ZipEntryOptions& options = {});

    // A file archive: writes the central directory and renames the archive over
    // the target. Any failure removes the temporary file and leaves an old
    // target as it was.
    Status finish();
    // An archive in memory: the whole archive; the writer is spent afterwards.
    Result<std::string> finish_bytes();

    // Opaque outside the writer's own module.
    struct State;

private:
    explicit ZipWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace corvanel
