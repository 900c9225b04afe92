// Audio tags through TagLib: the three text items and the length a track list
// shows, and the first picture of a file's main tag. Files are recognised by
// their content, and only regular files are opened: a pipe named like a song
// would otherwise hold the reading thread until someone writes to it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct TrackTags {
    std::string title;  // trimmed; empty when the tag has none
    std::string artist;
    std::string album;
    std::uint64_t duration_ms = 0;
};

// A picture as a file or tag stores it.
struct CoverArt {
    std::string mime;
    std::string data;
};

// The title, artist and album of the file's main tag (the first value of each,
// trimmed) and the audio length; none when the file cannot be read as audio.
std::optional<TrackTags> read_track_tags(const fs::path& path);

// The first picture of the file's main tag, whatever its type, when it is
// smaller than `limit` bytes; none when there is no such picture.
std::optional<CoverArt> read_tag_picture(const fs::path& path, std::uint64_t limit);

}  // namespace corvanel
