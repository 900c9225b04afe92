#include "app/commands/music.hpp"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "core/media/covers.hpp"

namespace corvanel {

MusicLibrary scan_music_library(Shell& shell, const std::vector<std::string>& folders) {
    return scan_music_folders(folders, [&shell](const fs::path& folder) { shell.allow_asset_dir(folder); });
}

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

Result<MusicLibrary> music_library(CommandContext& ctx) { return read_music_library(ctx.app, ctx.shell); }

Result<MusicLibrary> music_set_folders(CommandContext& ctx, const std::vector<std::string>& folders) {
    return set_music_folders(ctx.app, ctx.shell, folders);
}

Result<Json> music_open_folder(CommandContext& ctx, const std::string& path) {
    TRY(open_music_folder(ctx.app, ctx.shell, path));
    return Json(nullptr);
}

Result<std::optional<std::string>> music_cover(CommandContext&, const std::string& path,
                                               std::optional<std::uint32_t> size) {
    return music_cover_data_url(path, size);
}

Result<Json> music_report(CommandContext& ctx, std::optional<OwnPlayer> player, std::optional<PlayerPrefs> prefs) {
    report_own_player(ctx.app.music_player, std::move(player), std::move(prefs));
    return Json(nullptr);
}

namespace {

const CommandSpec music_command_list[] = {
    {"music_library", Group::blocking, args(), bind(music_library)},
    {"music_set_folders", Group::blocking, args("folders"), bind(music_set_folders)},
    {"music_cover", Group::blocking, args("path", "size"), bind(music_cover)},
    {"music_open_folder", Group::main, args("path"), bind(music_open_folder)},
    {"music_report", Group::main, args("player", "prefs"), bind(music_report)},
};

}  // namespace

CommandTable music_commands() { return music_command_list; }

}  // namespace corvanel
