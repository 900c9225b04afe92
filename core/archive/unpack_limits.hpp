// How much an archive from outside (a pack to import, a modpack's overrides)
// may unpack: checked against what its entries declare before the first byte
// is written, and again against what they actually inflate to.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/archive/zip_reader.hpp"
#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr std::string_view pack_too_large = "This pack is too large to unpack.";

// A pack is refused before anything is written when it lists more entries, or
// declares more bytes, than these allow or than the disk has free.
struct UnpackLimits {
    std::uint64_t max_entries = 100'000;
    std::uint64_t max_bytes = 16ull << 30;
    bool check_free_space = true;
};

// Every entry's size as the archive declares it, in the archive's order;
// `pack_too_large` past the limits or the free space where `destination` lies.
// An entry that inflates past its declared size is the writer's to refuse.
Result<std::vector<std::uint64_t>> declared_entry_sizes(const ZipArchive& archive, const fs::path& destination,
                                                        const UnpackLimits& limits);

}  // namespace corvanel
