// The music library as the running launcher keeps it: the stored folders,
// walked, and shown to the page. The library operations block (a folder walk
// with tag reading); commands run them on the blocking pool, and so must the
// game link.
#pragma once

#include <string>
#include <vector>

#include "core/media/library.hpp"
#include "core/support/error.hpp"

namespace corvanel {

struct App;
class Shell;

inline constexpr const char* not_a_music_folder_message = "That is not one of your music folders.";
inline constexpr const char* music_folder_gone_message = "That music folder no longer exists.";

// The stored folders, walked.
Result<MusicLibrary> read_music_library(App& app, Shell& shell);

// Keeps the folders that exist (first of each), stores and saves them, then
// walks them. A failed save is the error; the list stays in memory and the
// next successful save writes it.
Result<MusicLibrary> set_music_folders(App& app, Shell& shell, const std::vector<std::string>& folders);

// Shows a stored music folder in the file manager.
Status open_music_folder(App& app, Shell& shell, const std::string& path);

}  // namespace corvanel
