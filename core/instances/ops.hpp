// What the instance commands do to one instance: edit its settings, mark it,
// change its icon, duplicate it, move it to the trash, switch synced settings,
// and clear its crash or a benchmark result. Every change of corvanel.json goes
// through update_instance_meta.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/instances/instance.hpp"
#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// The "patch" of update_instance: a missing or null key leaves the setting as it is.
struct InstancePatch {
    std::optional<std::string> name;
    std::optional<std::uint32_t> memory_mb;
    std::optional<bool> app_cds;
    std::optional<bool> corvanel_client;
    std::optional<std::string> window_mode;
    std::optional<bool> fast_java;
    std::optional<std::string> gc;
    std::optional<bool> fps_boost;
};

inline constexpr std::uint64_t max_icon_bytes = 8388608;

// Applies the whole patch or fails ("Unknown window mode.", "Unknown garbage collector.").
Status update_instance_settings(InstanceMetaLocks& locks, const fs::path& dir, const InstancePatch& patch);

Status set_instance_favorite(InstanceMetaLocks& locks, const fs::path& dir, bool favorite);

// Puts "icon-<digest>.<ext>" in place, named after the picture's content, and
// records its name; without a source removes every icon file. The old icon
// (`previous`, or a fixed "icon.<ext>" of earlier versions) stays until the new
// one is wholly copied, then goes.
Status apply_instance_icon(InstanceMetaLocks& locks, const fs::path& dir, const std::optional<fs::path>& source);

// Copies the instance folder, leaving out logs, crash reports, the launcher's
// own folder, unfinished downloads and the record (corvanel.json), which the
// caller writes for the copy once everything else is in place. A folder that
// cannot be listed fails the copy.
Status copy_instance(const fs::path& source, const fs::path& destination);

// The copy's id. A copy that cannot be completed leaves no folder behind.
Result<std::string> duplicate_instance_folder(InstanceMetaLocks& locks, const fs::path& data_dir,
                                              const std::string& id);

Status recycle_instance(const fs::path& dir);

Status set_instance_synced(InstanceMetaLocks& locks, const fs::path& data_dir, const fs::path& dir,
                           const std::string& kind, bool on);

Status clear_last_crash(InstanceMetaLocks& locks, const fs::path& dir);
Status remove_fps_result(InstanceMetaLocks& locks, const fs::path& dir, std::uint64_t at_ms);

template <>
inline constexpr auto fields<InstancePatch> =
    record_fields("InstancePatch", field("name", &InstancePatch::name), field("memory_mb", &InstancePatch::memory_mb),
                  field("app_cds", &InstancePatch::app_cds), field("corvanel_client", &InstancePatch::corvanel_client),
                  field("window_mode", &InstancePatch::window_mode), field("fast_java", &InstancePatch::fast_java),
                  field("gc", &InstancePatch::gc), field("fps_boost", &InstancePatch::fps_boost));

}  // namespace corvanel
