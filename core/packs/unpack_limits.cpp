#include "core/packs/unpack_limits.hpp"

#include <sys/statvfs.h>

#include <zip.h>

namespace corvanel {
namespace {

std::uint64_t free_bytes(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return UINT64_MAX;  // unknown: the write itself will tell
    return std::uint64_t(info.f_bavail) * std::uint64_t(info.f_frsize);
}

}  // namespace

Result<std::vector<std::uint64_t>> declared_entry_sizes(::zip* archive, const fs::path& destination,
                                                        const UnpackLimits& limits) {
    zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0 || std::uint64_t(count) > limits.max_entries) return fail(std::string(pack_too_large));
    std::vector<std::uint64_t> sizes;
    sizes.reserve(std::size_t(count));
    std::uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &stat) != 0) return fail(Error(zip_strerror(archive)));
        std::uint64_t size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
        if (size > limits.max_bytes - total) return fail(std::string(pack_too_large));
        total += size;
        sizes.push_back(size);
    }
    if (limits.check_free_space && total > free_bytes(destination)) return fail(std::string(pack_too_large));
    return sizes;
}

}  // namespace corvanel
