/*
 * Ties the Settings record to its file: the generic record reader parses it, and the pretty writer
 * feeds an atomic write when it is saved.
 */
#include "core/support/settings.hpp"

#include "core/support/files.hpp"

namespace corvanel {

Settings default_settings() { return Settings{}; }

Result<Settings> parse_settings(std::string_view bytes) { return read_json_text<Settings>(bytes); }

Status save_settings(const std::filesystem::path& data_dir, const Settings& settings) {
    TRY(create_dirs(data_dir));
    auto text = TRY(write_json_pretty(settings));
    return write_file_atomic(data_dir / settings_file_name, text);
}

}  // namespace corvanel
