// Lining up the video settings of an instance's options.txt with another
// options.txt (another instance, or another launcher's game folder), copying
// chosen settings across, and the video summary kept with benchmark results.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/options/presets.hpp"
#include "core/support/error.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct CompareRow {
    std::string key;
    std::string label;
    std::optional<std::string> ours;    // display text; none when this file lacks the key
    std::optional<std::string> theirs;  // the same for the other file
    std::string status;                 // "same", "different", "missing-ours", "missing-theirs"
};

struct SettingsComparison {
    std::vector<CompareRow> rows;  // video settings in display order
    std::vector<std::string> notes;
};

inline constexpr std::string_view pick_options_file_text = "Pick an options.txt file.";

// The path when it names a regular file called exactly options.txt (links
// followed), else "Pick an options.txt file.".
Result<fs::path> check_options_file(std::string_view path);

// `launcher` is the other file's launcher as the settings sources name it.
Result<SettingsComparison> compare_options(const fs::path& ours, const fs::path& theirs, std::string_view launcher);

// Copies the keys' raw values from `other` into the instance's options.txt.
// A key outside the video settings fails the whole copy before anything is written.
Result<PresetResult> copy_options(const fs::path& instance_dir, const fs::path& other,
                                  const std::vector<std::string>& keys);

// Label → display text of every video setting in the instance's options.txt. Never fails.
std::map<std::string, std::string> read_video_settings(const fs::path& instance_dir);

template <>
inline constexpr auto fields<CompareRow> = record_fields("CompareRow", field("key", &CompareRow::key, required),
                                                         field("label", &CompareRow::label, required),
                                                         field("ours", &CompareRow::ours),
                                                         field("theirs", &CompareRow::theirs),
                                                         field("status", &CompareRow::status, required));

template <>
inline constexpr auto fields<SettingsComparison> = record_fields("SettingsComparison",
                                                                 field("rows", &SettingsComparison::rows, required),
                                                                 field("notes", &SettingsComparison::notes, required));

}  // namespace corvanel
