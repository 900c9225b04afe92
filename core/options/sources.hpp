// Where an instance can take settings from: the launcher's other instances
// that have an options.txt, then other launchers' game folders that have one.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/packs/import_sources.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct SettingsSource {
    std::string label;     // what the picker shows
    std::string launcher;  // "Instance", or the other launcher's name
    std::string path;      // the options.txt
};

// Instances newest first without `id`, then the folders of `others` that have
// options. Never fails.
std::vector<SettingsSource> list_settings_sources(const fs::path& data_dir, std::string_view id,
                                                  const std::vector<ImportSource>& others);
// The same with this machine's other launchers.
std::vector<SettingsSource> list_settings_sources(const fs::path& data_dir, std::string_view id);

template <>
inline constexpr auto fields<SettingsSource> = record_fields("SettingsSource",
                                                             field("label", &SettingsSource::label, required),
                                                             field("launcher", &SettingsSource::launcher, required),
                                                             field("path", &SettingsSource::path, required));

}  // namespace corvanel
