// The theme the window and the page open in: the stored setting, read before the
// page loads, so neither has to change once the page has the settings (every
// change of the window's hint restyles the whole window, and a page drawn in the
// wrong theme is laid out and painted twice).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvanel {

struct StartTheme {
    std::string page;                 // the page's data-theme: "dark", "oled" or "light"
    std::optional<std::string> hint;  // "dark" or "light"; none: the window follows the desktop
    std::string background;           // "#rrggbb"
};

// The interface's theme rules (ui/src/lib/theme/theme.js resolves the same way):
// "system" follows the desktop, "dark" and "oled" are dark, anything else is light.
StartTheme start_theme(std::string_view setting, bool desktop_prefers_dark);

// The stored "theme" setting; the default one when the file is missing or does
// not read (the back end keeps such a file aside and starts from the defaults).
std::string stored_theme_setting(const std::filesystem::path& data_dir);

}  // namespace corvanel
