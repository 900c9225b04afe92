// Backups of an instance's mods folder, taken before bulk changes and before a
// rollback, kept in .corvanel/backups/<id> with the mods' Modrinth references.
// Both operations are file work for the blocking pool; they change the
// caller's InstanceMeta in memory and never save it themselves.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/instances/instance.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"
#include "core/support/system.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// An instance keeps at most this many backups, oldest first.
inline constexpr std::size_t kept_mods_backups = 5;

inline constexpr std::string_view backup_missing_text = "That backup no longer exists.";
inline constexpr std::string_view backup_folder_missing_text = "The backup folder is missing.";

// <instance>/.corvanel/backups
fs::path mods_backups_dir(const fs::path& instance_dir);

// Copies the regular files directly in `mods` (switched-off ones too, never the
// launcher's own jars) and the "mods/" references into a new backup, appends
// its record and prunes the list to five, never removing `kept_id`.
// Where a backup's time (and so its id) comes from; tests pass their own.
using BackupClock = std::function<std::uint64_t()>;

Result<ModsBackup> backup_mods(const fs::path& instance_dir, InstanceMeta& meta, const std::string& reason,
                               const std::optional<std::string>& kept_id = std::nullopt,
                               const BackupClock& clock = now_ms);

// Backs the current mods up ("Before rollback"), then puts the chosen backup's
// files and references in place of the mods folder's. Returns the new backup.
// After a failure past the new backup, `meta` still holds its record.
Result<ModsBackup> restore_mods_backup(const fs::path& instance_dir, InstanceMeta& meta, const std::string& backup_id,
                                       const BackupClock& clock = now_ms);

// Saves what a backup or a rollback changed over the record as it is on disk
// now: the backups list and, with `mods_entries`, the "mods/" entries of
// `content` and `hash_cache`. Every other key keeps what others saved meanwhile.
Status save_mods_changes(InstanceMetaLocks& locks, const fs::path& instance_dir, const InstanceMeta& changed,
                         bool mods_entries);

// Load, restore and save as one: the rollback behind the command. A rollback
// that fails after its own backup saves that record first, so the mods it
// replaced stay restorable.
Result<ModsBackup> rollback_mods_backup(InstanceMetaLocks& locks, const fs::path& instance_dir,
                                        const std::string& backup_id, const BackupClock& clock = now_ms);

// The record as a compact object, keys id, at_ms, reason, files, bytes.
std::string write_mods_backup_json(const ModsBackup& backup);
// The same five members as a generic value, keys in ascending order, for
// results assembled as JSON values.
Json mods_backup_value(const ModsBackup& backup);
// The reply of a rollback: the record's five keys in their own order.
Json mods_backup_reply(const ModsBackup& backup);

}  // namespace corvanel
