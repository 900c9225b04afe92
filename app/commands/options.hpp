// The game settings commands: graphics presets, comparing and copying video
// settings with another options.txt, carrying settings over from another
// instance or game folder, and the list of places to take settings from.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_plumbing.hpp"

namespace corvanel {

Result<Json> apply_preset(CommandContext& ctx, const std::string& id, const std::string& preset);
Result<Json> compare_settings(CommandContext& ctx, const std::string& id, const std::string& path,
                              const std::string& launcher);
Result<Json> copy_settings(CommandContext& ctx, const std::string& id, const std::string& path,
                           const std::vector<std::string>& keys);
Result<Json> transfer_settings(CommandContext& ctx, const std::string& id, const std::optional<std::string>& from_id,
                               const std::optional<std::string>& from_path, const std::vector<std::string>& parts);
Result<Json> settings_sources(CommandContext& ctx, const std::string& id);

}  // namespace corvanel
