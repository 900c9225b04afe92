// What the interface's music player last reported: the track with its
// position, and the player's preferences. Kept in memory only, so that the
// running game can show and follow what plays.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "core/support/json_node.hpp"
#include "core/support/record.hpp"

namespace corvanel {

struct OwnPlayer {
    std::string path;
    std::string title;
    std::string artist;
    std::string album;
    bool playing = false;
    std::uint64_t position_ms = 0;  // at the moment of the report
    std::uint64_t duration_ms = 0;  // 0 when the interface does not know it
};

struct PlayerPrefs {
    double volume = 0;
    bool shuffle = false;
    std::string repeat;
};

// Every member required; an object or an array of the values in this order.
template <>
inline constexpr auto fields<OwnPlayer> = record_fields(  //
    "OwnPlayer",                                          //
    field("path", &OwnPlayer::path, required),            //
    field("title", &OwnPlayer::title, required),          //
    field("artist", &OwnPlayer::artist, required),        //
    field("album", &OwnPlayer::album, required),          //
    field("playing", &OwnPlayer::playing, required),      //
    field("position_ms", &OwnPlayer::position_ms, required), field("duration_ms", &OwnPlayer::duration_ms, required));

template <>
inline constexpr auto fields<PlayerPrefs> = record_fields(  //
    "PlayerPrefs",                                          //
    field("volume", &PlayerPrefs::volume, required),        //
    field("shuffle", &PlayerPrefs::shuffle, required),      //
    field("repeat", &PlayerPrefs::repeat, required));

// The two stores, each behind its own lock; never held together, so a reader
// sees the old or the new record of each, never a mix.
struct PlayerStore {
    // The monotonic clock that positions run on; tests set their own.
    std::function<std::chrono::steady_clock::time_point()> clock = [] { return std::chrono::steady_clock::now(); };

    std::mutex player_lock;
    std::optional<std::pair<OwnPlayer, std::chrono::steady_clock::time_point>> player;  // with when it was reported

    std::mutex prefs_lock;
    std::optional<PlayerPrefs> prefs;
};

// Stores the player (none empties the store) and, when given, the preferences;
// absent preferences keep the stored ones.
void report_own_player(PlayerStore& store, std::optional<OwnPlayer> player, std::optional<PlayerPrefs> prefs);

// The last report with its position brought up to now, or none.
std::optional<OwnPlayer> current_own_player(PlayerStore& store);

// {"volume", "shuffle", "repeat"}, or null before any report with preferences.
Json read_player_prefs(PlayerStore& store);

// The now-playing record for the game, keys in byte order at every level, or
// null when nothing is loaded.
Json music_now_json(PlayerStore& store);

}  // namespace corvanel
