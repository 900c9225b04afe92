// The storage cleaner: shared game files no installed instance uses any more
// (versions, libraries, assets, Java runtimes) and old logs, offered in five
// groups and deleted group by group. Worlds, mods, packs, screenshots and
// settings are never touched. Every call reads the disk afresh.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// Logs older than this are offered.
inline constexpr std::uint64_t old_log_age_ms = 2592000ull * 1000;

struct PlannedFile {
    fs::path path;
    std::uint64_t size = 0;
};

struct PlannedGroup {
    std::string id;  // "versions", "libraries", "assets", "java", "logs"
    std::string label;
    std::string detail;
    std::vector<PlannedFile> files;
};

struct StoragePlan {
    std::vector<PlannedGroup> groups;
    // Set when an instance is not installed (yet): then only "logs" is planned,
    // since its shared files cannot be told from unused ones.
    std::optional<std::string> note;
};

struct StorageGroup {
    std::string id;
    std::string label;
    std::string detail;
    std::uint64_t bytes = 0;
    std::uint64_t files = 0;
};

struct StorageScan {
    std::vector<StorageGroup> groups;
    std::uint64_t total_bytes = 0;  // every regular file under the data folder
    std::optional<std::string> note;
};

// `now_ms` is the wall clock the log age is measured from. Never fail.
StoragePlan plan_storage_groups(const fs::path& data_dir, std::uint64_t now_ms);
StorageScan scan_storage(const fs::path& data_dir, std::uint64_t now_ms);
// Deletes the planned files of the requested groups that lie below the data
// folder itself (no link on the way); returns the bytes freed.
std::uint64_t clean_storage(const fs::path& data_dir, const std::vector<std::string>& groups, std::uint64_t now_ms);
// The deleting half of clean_storage, for a plan made earlier; files that are
// gone or cannot be deleted are passed over and not counted.
std::uint64_t delete_planned_groups(const fs::path& data_dir, const StoragePlan& plan,
                                    const std::vector<std::string>& groups);

// The path as text with U+FFFD for bad bytes and "/" for every backslash.
std::string slash_path(const fs::path& path);

template <>
inline constexpr auto fields<StorageGroup> = record_fields("StorageGroup", field("id", &StorageGroup::id, required),
                                                           field("label", &StorageGroup::label, required),
                                                           field("detail", &StorageGroup::detail, required),
                                                           field("bytes", &StorageGroup::bytes, required),
                                                           field("files", &StorageGroup::files, required));

template <>
inline constexpr auto fields<StorageScan> = record_fields("StorageScan",
                                                          field("groups", &StorageScan::groups, required),
                                                          field("total_bytes", &StorageScan::total_bytes, required),
                                                          field("note", &StorageScan::note));

}  // namespace corvanel
