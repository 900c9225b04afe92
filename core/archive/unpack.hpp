// The one bounded unpack of an archive from outside (a pack to import): every
// entry lands below the folder as a plain file or folder, within the limits.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/archive/unpack_limits.hpp"
#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct UnpackReport {
    std::uint64_t unsafe_entries = 0;  // left out: a NUL, a root or a climb above the folder
};

// Writes every entry of the archive below `destination` as a plain file or
// folder ("\" counts as "/"; no link, mode or time from the archive). Unsafe
// names are skipped and counted, never an error. An entry that inflates past
// its declared size fails with `pack_too_large`. What was written before a
// failure stays; the caller owns the folder.
Result<UnpackReport> unpack_zip(const fs::path& archive, const fs::path& destination, const UnpackLimits& limits = {});

}  // namespace corvanel
