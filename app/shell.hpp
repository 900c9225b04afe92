// What the application layer needs of the window shell. The GTK shell
// implements it; tests use a recorder. Every command runs headless through it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

class Shell {
public:
    virtual ~Shell() = default;

    // Sends one event to the page. Callable from any thread; events reach the
    // page in the order they were emitted.
    virtual void emit(std::string_view event, const Json& payload) = 0;

    // Runs `job` on the main thread (the GTK main loop; a test loop in tests).
    virtual void run_on_main(std::function<void()> job) = 0;

    // The window labelled "main".
    virtual void focus_main_window() = 0;
    // Both run on the main loop and wait for it (call them off the main loop or
    // on it); an error when there is no window "main".
    virtual Result<bool> main_window_minimized() = 0;
    virtual Status minimize_main_window() = 0;
    virtual void unminimize_main_window() = 0;
    virtual void show_main_window() = 0;

    // Opens a folder to the page's asset origin (files below it become loadable).
    virtual void allow_asset_dir(const std::filesystem::path& dir) = 0;
    // The same for a music folder, for the files the music player plays alone
    // (audio, cover pictures): it may be the home folder or above it.
    virtual void allow_music_dir(const std::filesystem::path& dir) = 0;
    // Keeps a folder closed to the asset origin, whatever folder above it is
    // opened; only opened folders below it reach inside.
    virtual void withhold_asset_dir(const std::filesystem::path& dir) = 0;

    // The desktop's opener: a web address, a file or folder, or a file shown in its folder.
    virtual Status open_url(const std::string& url) = 0;
    virtual Status open_path(const std::filesystem::path& path) = 0;
    // Waits until the file manager answered: call it off the main loop.
    virtual Status reveal_path(const std::filesystem::path& path) = 0;

    // Ends the program's main loop with this exit code.
    virtual void request_exit(int code) = 0;
};

}  // namespace corvanel
