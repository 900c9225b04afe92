// Keeping an instance's mods folder in step with the launcher's client mod.
// The client itself never lies in mods (the launch hands its build to the
// loader), but it needs Fabric API there and replaces a few mods that must go.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "core/content/modrinth_requests.hpp"
#include "core/instances/instance.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr std::string_view fabric_api_project_id = "P7dR8mSH";
inline constexpr std::string_view fabric_api_slug = "fabric-api";

// Modrinth projects the client replaces; only those the record lists as
// `managed` (the launcher put them there) are ever removed.
inline constexpr std::array<std::string_view, 3> client_conflict_ids{"2M01OLQq", "Wb5oqrBJ", "ETlrkaYF"};

// Whether the instance has Fabric API: a reference to its project, or a file
// in mods named "fabric-api-…" (switched off counts too). Never fails.
bool has_fabric_api(const fs::path& instance_dir, const InstanceMeta& meta);

// Deletes client files from mods (whatever the switch says), installs Fabric
// API when `build` is given, the record's `corvanel_client` is on and the
// instance lacks it, and runs disable_client_conflicts. Returns whether the
// record changed; the caller saves it. The stage "Adding Fabric API for
// Corvanel Client" is set only when Fabric API is installed. `meta` and
// `progress` must outlive the wait.
Async<Result<bool>> sync_client_mod(ModrinthClient modrinth, fs::path instance_dir, InstanceMeta& meta,
                                    std::optional<fs::path> build, TaskProgress& progress);

// The keys sync_client_mod owns (`content`, `hash_cache`, `managed`) as they
// changed from `before` to `after`, applied to `current`: the record as it is
// on disk by the time the change is saved, so other changes made meanwhile stay.
void apply_client_mod_changes(InstanceMeta& current, const InstanceMeta& before, const InstanceMeta& after);

}  // namespace corvanel
