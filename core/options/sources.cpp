/*
 * Collects the options.txt files that settings can be taken from, in two passes: first the scanned
 * instances, then the game folders of other launchers. The two-argument overload differs only in
 * searching this machine for the second group.
 */
#include "core/options/sources.hpp"

#include "core/instances/list.hpp"
#include "core/support/text.hpp"

namespace corvanel {

std::vector<SettingsSource> list_settings_sources(const fs::path& data_dir, std::string_view id,
                                                  const std::vector<ImportSource>& others) {
    std::vector<SettingsSource> sources;
    for (const auto& meta : scan_instances(data_dir)) {
        if (meta.id == id) continue;
        fs::path options = instance_dir(data_dir, meta.id) / "options.txt";
        std::error_code ec;
        // With the error code overload a missing or unreadable file does not throw; the instance
        // is just passed over.
        if (!fs::is_regular_file(fs::status(options, ec))) continue;
        sources.push_back({meta.name, "Instance", to_valid_utf8(options.native())});
    }
    for (const auto& other : others) {
        // The flag from the search decides; the disk is not checked again.
        if (!other.has_options) continue;
        // Where has_options was found: a Lunar profile may play in the global .minecraft.
        fs::path options = other.game_folder / "options.txt";
        sources.push_back({other.launcher + ": " + other.name, other.launcher, to_valid_utf8(options.native())});
    }
    return sources;
}

std::vector<SettingsSource> list_settings_sources(const fs::path& data_dir, std::string_view id) {
    return list_settings_sources(data_dir, id, find_import_sources());
}

}  // namespace corvanel
