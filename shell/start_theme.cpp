/*
 * Maps the stored theme setting to the page theme, window hint and first background colour, and
 * reads that setting from the data folder.
 */
#include "shell/start_theme.hpp"

#include "core/support/files.hpp"
#include "core/support/settings.hpp"

namespace corvanel {

StartTheme start_theme(std::string_view setting, bool desktop_prefers_dark) {
    bool system = setting == "system";
    bool dark = setting == "oled" || setting == "dark" || (system && desktop_prefers_dark);
    StartTheme theme;
    // With "system" on a dark desktop this gives "dark" and #17181d and leaves the hint empty;
    // black goes with "oled" alone.
    theme.page = setting == "oled" ? "oled" : dark ? "dark" : "light";
    if (!system) theme.hint = dark ? "dark" : "light";
    theme.background = theme.page == "oled" ? "#000000" : dark ? "#17181d" : "#f5f3ee";
    return theme;
}

std::string stored_theme_setting(const std::filesystem::path& data_dir) {
    auto bytes = read_file(data_dir / settings_file_name);
    if (!bytes) return default_settings().theme;
    auto settings = parse_settings(*bytes);
    return settings ? settings->theme : default_settings().theme;
}

}  // namespace corvanel
