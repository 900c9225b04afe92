// The music commands: the library's folders and tracks, covers, and the
// reports of the interface's player. The library operations block (a folder
// walk with tag reading); commands run them on the blocking pool, and so must
// the game link.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command.hpp"
#include "app/shell.hpp"
#include "app/state.hpp"
#include "core/media/library.hpp"
#include "core/media/player.hpp"
#include "core/support/error.hpp"

namespace corvanel {

inline constexpr const char* not_a_music_folder_message = "That is not one of your music folders.";
inline constexpr const char* music_folder_gone_message = "That music folder no longer exists.";

// Opens each folder to the page (so it can play the files) and walks it.
MusicLibrary scan_music_library(Shell& shell, const std::vector<std::string>& folders);

// The stored folders, walked.
Result<MusicLibrary> read_music_library(App& app, Shell& shell);

// Keeps the folders that exist (first of each), stores and saves them, then
// walks them. A failed save is the error; the list stays in memory and the
// next successful save writes it.
Result<MusicLibrary> set_music_folders(App& app, Shell& shell, const std::vector<std::string>& folders);

// Shows a stored music folder in the file manager.
Status open_music_folder(App& app, Shell& shell, const std::string& path);

Result<MusicLibrary> music_library(CommandContext& ctx);
Result<MusicLibrary> music_set_folders(CommandContext& ctx, const std::vector<std::string>& folders);
Result<Json> music_open_folder(CommandContext& ctx, const std::string& path);
// A data URL, or null when the track has no cover that can be given.
Result<std::optional<std::string>> music_cover(CommandContext& ctx, const std::string& path,
                                               std::optional<std::uint32_t> size);
// Either argument may be null (or left out); nothing is stored unless both read.
Result<Json> music_report(CommandContext& ctx, std::optional<OwnPlayer> player, std::optional<PlayerPrefs> prefs);

CommandTable music_commands();

}  // namespace corvanel
