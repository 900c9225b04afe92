// Installing a Modrinth modpack as a new instance: the project's Fabric build
// (its first release, else its first), that build's .mrpack file fetched into
// the cache, checked, and handed to instance creation, then removed again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/modrinth_records.hpp"
#include "core/create/new_instance.hpp"
#include "core/support/async.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// Display names of new instances are at most this many characters.
inline constexpr std::size_t modpack_name_limit = 48;

struct ModpackBuild {
    std::string minecraft;
    VersionFile file;
};

// In the service's order: the first release, else the first build; its first
// game version and its primary (else first) file, which must be a ".mrpack".
Result<ModpackBuild> choose_modpack_build(const std::vector<Version>& versions);

// The task body: {"instance_id", "report"}. The cache file is made
// exclusively and is gone again on every path.
Async<Result<Json>> install_modpack_task(CreateContext context, std::string project_id, std::string title,
                                         std::uint32_t memory_mb, TaskProgressPtr progress);

// Removes the cache files that installs stopped by a kill left in the data
// folder's "cache": at start no install runs yet. Other names stay.
void remove_modpack_cache_files(const fs::path& data_dir);

}  // namespace corvanel
