// The screenshots of every instance, newest first, and picture files turned
// into data URLs for the skins page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct ScreenshotEntry {
    std::string instance_id;  // as stored in the instance's record, not its folder name
    std::string instance_name;
    std::string file;
    std::string path;
    std::uint64_t modified_ms = 0;
    std::uint64_t size = 0;
};

// Every .png/.jpg/.jpeg in each instance's screenshots folder, newest first
// (a stable sort). Unreadable instances and entries are passed over.
std::vector<ScreenshotEntry> list_screenshots(const fs::path& data_dir);

inline constexpr std::uint64_t max_image_bytes = 8388608;

// "data:<type>;base64,<bytes>" for a PNG, GIF, JPEG or WebP file, by its name.
Result<std::string> image_data_url(std::string_view path);

// The six sub-folders open_folder opens; any other `sub` opens the base folder.
fs::path open_folder_target(const fs::path& base, const std::optional<std::string>& sub);

template <>
inline constexpr auto fields<ScreenshotEntry> = record_fields(
    "ScreenshotEntry", field("instance_id", &ScreenshotEntry::instance_id, required),
    field("instance_name", &ScreenshotEntry::instance_name, required), field("file", &ScreenshotEntry::file, required),
    field("path", &ScreenshotEntry::path, required), field("modified_ms", &ScreenshotEntry::modified_ms, required),
    field("size", &ScreenshotEntry::size, required));

}  // namespace corvanel
