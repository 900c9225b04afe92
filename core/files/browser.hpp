// The instance file browser: eight fixed folders of an instance, their
// entries with size and date, a summary for the side bar, and moving one entry
// to the recycle bin. Its path rule keeps every folder id and file name the
// interface sends inside the instance folder.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/paths.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct BrowserFolder {
    std::string_view id;  // also the folder's name in the instance folder
    std::string_view label;
};

inline constexpr std::array<BrowserFolder, 8> browser_folders{{
    {"mods", "Mods"},
    {"resourcepacks", "Resource packs"},
    {"shaderpacks", "Shader packs"},
    {"saves", "Worlds"},
    {"config", "Config"},
    {"screenshots", "Screenshots"},
    {"logs", "Logs"},
    {"crash-reports", "Crash reports"},
}};

struct FileEntry {
    std::string name;
    bool is_dir = false;  // links are never followed: a link to a folder is false
    std::uint64_t size = 0;
    std::uint64_t modified_ms = 0;
};

struct FolderSummary {
    std::string name;
    std::string label;
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;
};

// One of the eight ids, exactly; else "unknown folder " + id.
Status check_browser_folder(std::string_view folder);
// The browser folder, or one entry directly inside it.
Result<fs::path> instance_file_path(const fs::path& instance_dir, std::string_view folder,
                                    const std::optional<std::string>& name = std::nullopt);

// The launcher keeps its client mod and benchmark jar in "mods" itself; the
// browser does not show them.
bool is_own_mod_file(std::string_view name);

// Folders first, then by lower-cased name; a missing folder lists nothing.
Result<std::vector<FileEntry>> list_instance_files(const fs::path& instance_dir, std::string_view folder);
// The eight folders in table order. Never fails.
std::vector<FolderSummary> summarize_instance_folders(const fs::path& instance_dir);
// Bytes of the regular files below, links not followed; 0 when unreadable.
std::uint64_t folder_size(const fs::path& path);

// The entry itself goes to the recycle bin (a link as the link).
Status recycle_instance_file(const fs::path& instance_dir, std::string_view folder, std::string_view name);

// Fails unless `path`, resolved, lies inside the instance folder, resolved:
// a browser folder that is a link to elsewhere is not the instance's to change.
Status check_inside_instance(const fs::path& instance_dir, const fs::path& path);

template <>
inline constexpr auto fields<FileEntry> = record_fields("FileEntry", field("name", &FileEntry::name, required),
                                                        field("is_dir", &FileEntry::is_dir, required),
                                                        field("size", &FileEntry::size, required),
                                                        field("modified_ms", &FileEntry::modified_ms, required));

template <>
inline constexpr auto fields<FolderSummary> = record_fields("FolderSummary",
                                                            field("name", &FolderSummary::name, required),
                                                            field("label", &FolderSummary::label, required),
                                                            field("count", &FolderSummary::count, required),
                                                            field("bytes", &FolderSummary::bytes, required));

}  // namespace corvanel
