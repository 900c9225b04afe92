// The music commands: the library's folders and tracks, covers, and the
// reports of the interface's player. The library (app/music.hpp) blocks, so
// its commands run on the blocking pool.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_plumbing.hpp"
#include "core/media/library.hpp"
#include "core/media/player.hpp"
#include "core/support/error.hpp"

namespace corvanel {

Result<MusicLibrary> music_library(CommandContext& ctx);
Result<MusicLibrary> music_set_folders(CommandContext& ctx, const std::vector<std::string>& folders);
Result<Json> music_open_folder(CommandContext& ctx, const std::string& path);
// A data URL, or null when the track has no cover that can be given.
Result<std::optional<std::string>> music_cover(CommandContext& ctx, const std::string& path,
                                               std::optional<std::uint32_t> size);
// Either argument may be null (or left out); nothing is stored unless both read.
Result<Json> music_report(CommandContext& ctx, std::optional<OwnPlayer> player, std::optional<PlayerPrefs> prefs);

}  // namespace corvanel
