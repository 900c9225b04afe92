/*
 * Checks how the window's first theme is chosen from the stored setting and the desktop's
 * preference, and how that setting is read from settings.json. The choice has three parts: the
 * page's theme, a hint for the window and a background colour.
 */
#include "shell/start_theme.hpp"

#include <gtest/gtest.h>

#include "core/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;

TEST(StartTheme, FollowsTheSameRulesAsThePage) {
    struct Case {
        const char* setting;
        bool desktop_dark;
        const char* page;
        const char* hint;  // nullptr: follows the desktop
        const char* background;
    };
    // The fixed settings are paired with a desktop of the opposite kind, so these rows show that
    // the setting wins. "oled" keeps its own page theme and background but hints "dark".
    const Case cases[] = {
        {"system", false, "light", nullptr, "#f5f3ee"},
        {"system", true, "dark", nullptr, "#17181d"},
        {"dark", false, "dark", "dark", "#17181d"},
        {"oled", false, "oled", "dark", "#000000"},
        {"light", true, "light", "light", "#f5f3ee"},
        // Values are kept as read; one the page does not know is light there too.
        {"blue", true, "light", "light", "#f5f3ee"},
    };
    for (const auto& c : cases) {
        auto theme = start_theme(c.setting, c.desktop_dark);
        SCOPED_TRACE(std::string(c.setting) + (c.desktop_dark ? " on a dark desktop" : " on a light desktop"));
        EXPECT_EQ(theme.page, c.page);
        // A null pointer cannot go into a std::string, so it is turned into an empty optional
        // first.
        EXPECT_EQ(theme.hint, c.hint ? std::optional<std::string>(c.hint) : std::nullopt);
        EXPECT_EQ(theme.background, c.background);
    }
}

TEST(StartTheme, ReadsTheStoredSettingOrTheDefault) {
    TempDir dir;
    EXPECT_EQ(stored_theme_setting(dir.path()), "system");  // no file yet
    ASSERT_TRUE(write_file_atomic(dir / "settings.json", R"({"theme": "oled", "check_updates": false})"));
    EXPECT_EQ(stored_theme_setting(dir.path()), "oled");
    // The key appears twice, and neither "oled" nor "light" is taken.
    ASSERT_TRUE(write_file_atomic(dir / "settings.json", R"({"theme": "oled", "theme": "light"})"));
    EXPECT_EQ(stored_theme_setting(dir.path()), "system");  // refused by the reader: the defaults start
}

}  // namespace
}  // namespace corvanel
