// The game's options.txt as an ordered list of key/value lines, the video
// settings the launcher names, and the four graphics presets with the Sodium
// options that go with them.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

namespace fs = std::filesystem;

using OptionEntry = std::pair<std::string, std::string>;
// Lines in file order; a key may occur more than once and every line is kept.
using OptionsFile = std::vector<OptionEntry>;

OptionsFile parse_options_text(std::string_view text);
std::string render_options_text(const OptionsFile& options);

// "read <path>" over the cause, also for a missing file or text that is not UTF-8.
Result<OptionsFile> read_options_file(const fs::path& path);
Status write_options_file(const fs::path& path, const OptionsFile& options);

// Replaces the first line of the key, or appends one.
void set_option(OptionsFile& options, std::string_view key, std::string_view value);

// One of the 21 video settings the launcher shows, compares and copies.
bool is_video_option(std::string_view key);
// Their keys in display order.
std::vector<std::string_view> video_option_keys();

std::string option_label(std::string_view key);
std::string format_option_value(std::string_view key, std::string_view raw);

// Held by every read-change-write of an instance's options.txt, so two
// writers (a preset, a copy, a transfer, the launch) never drop each other's lines.
std::unique_lock<std::mutex> lock_instance_options(const fs::path& instance_dir);

// Before a start: the fullscreen keys for "windowed", "fullscreen" or "borderless".
Status set_window_mode_options(const fs::path& instance_dir, std::string_view window_mode, std::string_view minecraft);

struct PresetResult {
    std::string preset;
    std::vector<std::pair<std::string, std::string>> applied;  // [label, display text]
    std::vector<std::pair<std::string, std::string>> skipped;  // [label, reason]
};
Json preset_result_json(const PresetResult& result);

Result<PresetResult> apply_graphics_preset(const fs::path& instance_dir, std::string_view name);

// The preset the instance's options.txt matches now, if any. Never fails.
std::optional<std::string> detect_preset(const fs::path& instance_dir);

}  // namespace corvanel
