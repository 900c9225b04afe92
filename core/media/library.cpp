#include "core/media/library.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <system_error>

#include "core/media/tags.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode.hpp"

namespace corvanel {
namespace {

constexpr std::array<std::string_view, 7> audio_extensions{"mp3", "m4a", "ogg", "oga", "wav", "flac", "opus"};

// The file name without its last dot and what follows.
std::string fallback_title(std::string_view name) {
    auto dot = name.rfind('.');
    return to_valid_utf8(dot == std::string_view::npos ? name : name.substr(0, dot));
}

// The track of one audio file: its tags, or the fallbacks when they cannot be read.
Track read_track(const fs::path& path, const std::string& music_folder) {
    Track track;
    track.path = to_valid_utf8(path.native());
    track.title = fallback_title(path.filename().native());
    track.folder = music_folder;
    if (auto tags = read_track_tags(path)) {
        if (!tags->title.empty()) track.title = std::move(tags->title);
        track.artist = std::move(tags->artist);
        track.album = std::move(tags->album);
        track.duration_ms = tags->duration_ms;
    }
    return track;
}

// Appends the audio files below `dir` (at `depth` below the music folder) to
// `tracks` in listing order. Unreadable folders and entries are passed over.
void walk_music_folder(const std::string& music_folder, const fs::path& dir, int depth, std::vector<Track>& tracks) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code type_ec;
        // The entry itself, not what a link points to: a linked folder is not walked.
        fs::file_type type = entry.symlink_status(type_ec).type();
        if (type_ec) continue;
        if (type == fs::file_type::directory) {
            if (depth < music_walk_depth) walk_music_folder(music_folder, entry.path(), depth + 1, tracks);
            continue;
        }
        // Pipes, sockets and devices named like songs are no songs.
        if (type != fs::file_type::regular && type != fs::file_type::symlink) continue;
        if (!is_audio_file_name(entry.path().filename().native())) continue;
        tracks.push_back(read_track(entry.path(), music_folder));
    }
}

}  // namespace

bool is_audio_file_name(std::string_view name) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    std::string_view extension = name.substr(dot + 1);
    if (!is_valid_utf8(extension)) return false;
    std::string lower = to_lower_ascii(extension);
    return std::find(audio_extensions.begin(), audio_extensions.end(), lower) != audio_extensions.end();
}

void sort_tracks(std::vector<Track>& tracks) {
    // Lower-casing is the costly part: once per track, not once per comparison.
    std::vector<std::string> keys;
    keys.reserve(tracks.size());
    for (const Track& track : tracks) keys.push_back(unicode_lower(track.path));
    std::vector<std::size_t> order(tracks.size());
    std::iota(order.begin(), order.end(), std::size_t(0));
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (int c = tracks[a].folder.compare(tracks[b].folder); c != 0) return c < 0;
        return keys[a] < keys[b];
    });
    std::vector<Track> sorted;
    sorted.reserve(tracks.size());
    for (std::size_t index : order) sorted.push_back(std::move(tracks[index]));
    tracks = std::move(sorted);
}

// The root and the system's own folders ("/etc", "/proc", "/usr" …, but not
// the drives mounted below "/run/media" nor the network shares the desktop
// mounts below "/run/user/<uid>/gvfs"), links followed: what is below them is
// nobody's music.
bool is_system_folder(const fs::path& folder) {
    static constexpr std::string_view system_folders[] = {"/bin",   "/boot",  "/dev",    "/etc",  "/lib",
                                                          "/lib32", "/lib64", "/libx32", "/proc", "/run",
                                                          "/sbin",  "/sys",   "/usr",    "/var"};
    auto at_or_below = [](std::string_view path, std::string_view top) {
        return path == top || (path.starts_with(top) && path[top.size()] == '/');
    };
    std::error_code ec;
    fs::path real = fs::weakly_canonical(fs::absolute(folder, ec), ec);
    if (ec) return true;  // a folder that cannot be placed cannot be told apart from one
    const std::string& text = real.native();
    if (text == "/") return true;
    // Where desktops mount a player's drives and network shares.
    if (at_or_below(text, "/run/media")) return false;
    if (at_or_below(text, "/run/user/" + std::to_string(::getuid()) + "/gvfs")) return false;
    return std::any_of(std::begin(system_folders), std::end(system_folders),
                       [&](std::string_view top) { return at_or_below(text, top); });
}

std::vector<std::string> existing_music_folders(const std::vector<std::string>& folders) {
    std::vector<std::string> kept;
    for (const std::string& folder : folders) {
        if (folder.find('\0') != std::string::npos) continue;
        std::error_code ec;
        if (!fs::is_directory(folder, ec) || is_system_folder(folder)) continue;
        if (std::find(kept.begin(), kept.end(), folder) == kept.end()) kept.push_back(folder);
    }
    return kept;
}

std::vector<RefusedMusicFolder> refused_music_folders(const std::vector<std::string>& folders) {
    std::vector<RefusedMusicFolder> refused;
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (folder.find('\0') != std::string::npos || !fs::is_directory(folder, ec) || !is_system_folder(folder))
            continue;
        if (std::none_of(refused.begin(), refused.end(), [&](const auto& r) { return r.folder == folder; }))
            refused.push_back({folder, std::string(system_folder_reason)});
    }
    return refused;
}

MusicLibrary scan_music_folders(const std::vector<std::string>& folders,
                                const std::function<void(const fs::path&)>& allow) {
    MusicLibrary library{folders, {}};
    for (const std::string& folder : folders) {
        // The system would read the path only up to a NUL and open some other folder.
        if (folder.find('\0') != std::string::npos || is_system_folder(folder)) continue;
        if (allow) allow(folder);
        walk_music_folder(folder, folder, 0, library.tracks);
    }
    sort_tracks(library.tracks);
    return library;
}

}  // namespace corvanel
