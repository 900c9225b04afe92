/*
 * Adds up the sizes an archive declares and refuses it once the entry count, the sum or the free
 * disk space is exceeded; otherwise hands back the sizes by entry index.
 */
#include "core/archive/unpack_limits.hpp"

#include <sys/statvfs.h>

namespace corvanel {
namespace {

std::uint64_t free_bytes(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return UINT64_MAX;  // unknown: the write itself will tell
    return std::uint64_t(info.f_bavail) * std::uint64_t(info.f_frsize);
}

}  // namespace

Result<std::vector<std::uint64_t>> declared_entry_sizes(const ZipArchive& archive, const fs::path& destination,
                                                        const UnpackLimits& limits) {
    std::size_t count = archive.entry_count();
    if (std::uint64_t(count) > limits.max_entries) return fail(std::string(pack_too_large));
    std::vector<std::uint64_t> sizes;
    sizes.reserve(count);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t size = TRY(archive.entry(i)).size;
        // `total` never passes `max_bytes`, so this subtraction cannot wrap, as a sum taken first
        // could: with 100 allowed and 60 counted, 40 more passes and 41 fails.
        if (size > limits.max_bytes - total) return fail(std::string(pack_too_large));
        total += size;
        sizes.push_back(size);
    }
    if (limits.check_free_space && total > free_bytes(destination)) return fail(std::string(pack_too_large));
    return sizes;
}

}  // namespace corvanel
