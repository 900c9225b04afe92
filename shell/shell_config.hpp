// The shell's constant configuration, generated from config/ at build time.
#pragma once

namespace corvanel {

struct WindowConfig {
    const char* label;
    const char* url;
    const char* title;
    int width;
    int height;
    int min_width;
    int min_height;
    bool center;
    // The configured look; the window opens in the player's stored theme instead
    // (start_theme.hpp); these stay as the configuration gives them.
    const char* theme;             // "dark" or "light"
    const char* background_color;  // "#rrggbb"
    const char* additional_browser_args;
    bool drag_drop_enabled;
    bool resizable;
    bool decorations;
    bool visible;
    bool focus;
    bool incognito;
    bool zoom_hotkeys_enabled;
};

struct ShellConfig {
    const char* product_name;
    const char* version;
    const char* identifier;  // the application id on the session bus
    const char* description;
    const char* package_name;
    WindowConfig window;
    const char* csp;           // the configured policy, without script-src
    const char* updater_json;  // the updater's settings block
    bool asset_protocol_enabled;
};

extern const ShellConfig shell_config;

inline constexpr int window_icon_size = 32;
extern const unsigned char window_icon_rgba[];  // 32 x 32, 8-bit RGBA

}  // namespace corvanel
