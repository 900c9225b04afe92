// The player's music library: the audio files below each music folder with
// their tags. Nothing is cached; every request walks the folders again.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct Track {
    std::string path;   // the walked folder joined with the file's name
    std::string title;  // the tag's, else the file name without its extension
    std::string artist;
    std::string album;
    std::uint64_t duration_ms = 0;  // 0 when the file cannot be read as audio
    std::string folder;             // the music folder as the list holds it
};

struct MusicLibrary {
    std::vector<std::string> folders;
    std::vector<Track> tracks;
};

template <>
inline constexpr auto fields<Track> = record_fields(  //
    "Track",                                          //
    field("path", &Track::path, required),            //
    field("title", &Track::title, required),          //
    field("artist", &Track::artist, required),        //
    field("album", &Track::album, required),          //
    field("duration_ms", &Track::duration_ms, required), field("folder", &Track::folder, required));

template <>
inline constexpr auto fields<MusicLibrary> = record_fields(  //
    "Library",                                               //
    field("folders", &MusicLibrary::folders, required),      //
    field("tracks", &MusicLibrary::tracks, required));

// A folder asked for as a music folder and refused, with the player's words for why.
struct RefusedMusicFolder {
    std::string folder;
    std::string reason;
};

template <>
inline constexpr auto fields<RefusedMusicFolder> = record_fields(  //
    "RefusedMusicFolder",                                          //
    field("folder", &RefusedMusicFolder::folder, required),        //
    field("reason", &RefusedMusicFolder::reason, required));

// The library after the folders were set, and the folders asked for that
// were refused.
struct MusicFoldersSet {
    std::vector<std::string> folders;
    std::vector<Track> tracks;
    std::vector<RefusedMusicFolder> refused;
};

template <>
inline constexpr auto fields<MusicFoldersSet> = record_fields(  //
    "MusicFoldersSet",                                          //
    field("folders", &MusicFoldersSet::folders, required),      //
    field("tracks", &MusicFoldersSet::tracks, required),        //
    field("refused", &MusicFoldersSet::refused, required));

inline constexpr std::string_view system_folder_reason =
    "That folder holds the system's own files, so it cannot be a music folder.";

// Files this many folder levels below a music folder are listed; deeper ones are not.
inline constexpr int music_walk_depth = 8;

// "Song.MP3" is audio; ".flac", "notes.txt" and "cover.jpg" are not.
bool is_audio_file_name(std::string_view name);

// By folder, then by the lower-cased path; equal keys keep their order.
void sort_tracks(std::vector<Track>& tracks);

// The root and the system's own folders, links followed: never music folders,
// since a music folder is opened to the page. Drives and network shares the
// desktop mounts below "/run" are no system folders.
bool is_system_folder(const fs::path& folder);

// The texts that name an existing folder (links followed) that is no system
// folder, first of each only.
std::vector<std::string> existing_music_folders(const std::vector<std::string>& folders);
// The texts that name an existing folder that is a system folder, first of each only.
std::vector<RefusedMusicFolder> refused_music_folders(const std::vector<std::string>& folders);

// Walks every folder in order, after `allow` has opened it to the page, and
// returns the folders unchanged with the sorted tracks; a system folder (kept
// by an earlier version) is neither opened nor walked. Blocks.
MusicLibrary scan_music_folders(const std::vector<std::string>& folders,
                                const std::function<void(const fs::path&)>& allow);

}  // namespace corvanel
