// Game settings shared between instances: one copy of each synced kind lives in
// the data folder's "synced" folder; a start pulls it into the instance and an
// exit pushes the instance's copy back.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// "options", "servers", "resourcepacks", "commands", "hotbars".
bool is_synced_kind(std::string_view kind);

// A file is replaced through a temporary file; a folder gains what it lacks
// (new names, or files whose size differs) and never loses anything.
Status copy_synced_item(const fs::path& source, const fs::path& destination);

Status pull_synced_settings(const fs::path& data_dir, const fs::path& instance_dir,
                            const std::vector<std::string>& kinds);
Status push_synced_settings(const fs::path& data_dir, const fs::path& instance_dir,
                            const std::vector<std::string>& kinds);

// Seeds the shared copy from the instance when there is none; otherwise keeps a
// backup of the instance's own file, which the shared copy replaces at the next start.
Status enable_synced_setting(const fs::path& data_dir, const fs::path& instance_dir, std::string_view kind);

}  // namespace corvanel
