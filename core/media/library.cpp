#include "core/media/library.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <map>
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
    // A large library's tracks do not fit the processor's caches, so the sort
    // compares small records that sit together: the folder's rank among the
    // folders, and the lower-cased path (once per track, not once per
    // comparison) in one shared buffer.
    std::map<std::string_view, std::uint32_t> folder_rank;
    for (const Track& track : tracks) folder_rank.emplace(track.folder, 0);
    std::uint32_t rank = 0;
    for (auto& [folder, value] : folder_rank) value = rank++;

    struct Key {
        std::uint32_t folder;
        std::uint32_t index;
        std::size_t at, size;
    };
    std::string lowered;
    std::vector<Key> keys;
    keys.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        std::size_t at = lowered.size();
        lowered += unicode_lower(tracks[i].path);
        keys.push_back({folder_rank.at(tracks[i].folder), static_cast<std::uint32_t>(i), at, lowered.size() - at});
    }
    std::string_view text = lowered;
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.folder != b.folder) return a.folder < b.folder;
        return text.substr(a.at, a.size) < text.substr(b.at, b.size);
    });
    std::vector<Track> sorted;
    sorted.reserve(tracks.size());
    for (const Key& key : keys) sorted.push_back(std::move(tracks[key.index]));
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
