#include "app/music.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "app/shell.hpp"
#include "app/state.hpp"

namespace corvanel {
namespace {

// Opens each folder to the page (so it can play the files) and walks it.
MusicLibrary scan_music_library(Shell& shell, const std::vector<std::string>& folders) {
    return scan_music_folders(folders, [&shell](const fs::path& folder) { shell.allow_music_dir(folder); });
}

}  // namespace

Result<MusicLibrary> read_music_library(App& app, Shell& shell) {
    std::vector<std::string> folders;
    {
        std::lock_guard guard(app.settings_lock);
        folders = app.settings.music_folders;
    }
    return scan_music_library(shell, folders);
}

Result<MusicLibrary> set_music_folders(App& app, Shell& shell, const std::vector<std::string>& folders) {
    std::vector<std::string> kept = existing_music_folders(folders);
    auto store = [&kept](Settings& settings) -> Status {
        settings.music_folders = kept;
        return {};
    };
    TRY(update_settings(app, store, {}, OnFailedSave::keep_in_memory));
    return scan_music_library(shell, kept);
}

Status open_music_folder(App& app, Shell& shell, const std::string& path) {
    bool listed = false;
    {
        std::lock_guard guard(app.settings_lock);
        const auto& folders = app.settings.music_folders;
        listed = std::find(folders.begin(), folders.end(), path) != folders.end();
    }
    if (!listed) return fail(not_a_music_folder_message);
    // The opener would show the player an error of its own, or some other folder.
    std::error_code ec;
    if (path.find('\0') != std::string::npos || !fs::is_directory(path, ec)) return fail(music_folder_gone_message);
    return shell.open_path(path);
}

}  // namespace corvanel
