// The music commands: the library's folders and tracks, covers, and the
// reports of the interface's player. The library (app/music.hpp) blocks, so
// its commands run on the blocking pool.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_tables.hpp"
#include "app/music.hpp"
#include "core/media/covers.hpp"
#include "core/media/library.hpp"
#include "core/media/player.hpp"
#include "core/support/error.hpp"

namespace corvanel {
namespace {

Result<MusicLibrary> music_library(CommandContext& ctx) { return read_music_library(ctx.app, ctx.shell); }

// The player hears of a folder that was refused rather than seeing it vanish.
Result<MusicFoldersSet> music_set_folders(CommandContext& ctx, const std::vector<std::string>& folders) {
    auto library = TRY(set_music_folders(ctx.app, ctx.shell, folders));
    return MusicFoldersSet{std::move(library.folders), std::move(library.tracks), refused_music_folders(folders)};
}

Result<Json> music_open_folder(CommandContext& ctx, const std::string& path) {
    TRY(open_music_folder(ctx.app, ctx.shell, path));
    return Json(nullptr);
}

// A data URL, or null when the track has no cover that can be given.
Result<std::optional<std::string>> music_cover(CommandContext&, const std::string& path,
                                               std::optional<std::uint32_t> size) {
    return music_cover_data_url(path, size);
}

// Either argument may be null (or left out); nothing is stored unless both read.
Result<Json> music_report(CommandContext& ctx, std::optional<OwnPlayer> player, std::optional<PlayerPrefs> prefs) {
    report_own_player(ctx.app.music_player, std::move(player), std::move(prefs));
    return Json(nullptr);
}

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
