// The launcher's own preferences: one record, kept in settings.json in the data
// folder and in App while the program runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/record.hpp"

namespace corvanel {

struct SpotifyLink {
    std::string kind;
    std::string id;
    std::string title;
    std::optional<std::string> image;
};

template <>
inline constexpr auto fields<SpotifyLink> = record_fields(  //
    "SpotifyLink",                                          //
    field("kind", &SpotifyLink::kind, required),            //
    field("id", &SpotifyLink::id, required),                //
    field("title", &SpotifyLink::title, required),          //
    field("image", &SpotifyLink::image));

// Values are kept as read: only set_settings normalises them, so every reader
// of a key copes with any number, theme, channel or address.
struct Settings {
    std::uint32_t default_memory_mb = 4096;
    std::string theme = "system";
    bool check_updates = true;
    std::string update_repo;
    std::string update_channel = "stable";
    bool minimize_on_play = true;
    std::string accepted_terms;
    bool discord_status = true;
    bool discord_show_server = true;
    bool instant_play = false;
    bool instant_play_checked = false;
    std::vector<std::string> music_folders;
    std::vector<SpotifyLink> spotify_links;

    friend bool operator==(const Settings&, const Settings&) = default;
};

inline bool operator==(const SpotifyLink& a, const SpotifyLink& b) {
    return a.kind == b.kind && a.id == b.id && a.title == b.title && a.image == b.image;
}

template <>
inline constexpr auto fields<Settings> = record_fields(              //
    "Settings",                                                      //
    field("default_memory_mb", &Settings::default_memory_mb),        //
    field("theme", &Settings::theme),                                //
    field("check_updates", &Settings::check_updates),                //
    field("update_repo", &Settings::update_repo),                    //
    field("update_channel", &Settings::update_channel),              //
    field("minimize_on_play", &Settings::minimize_on_play),          //
    field("accepted_terms", &Settings::accepted_terms),              //
    field("discord_status", &Settings::discord_status),              //
    field("discord_show_server", &Settings::discord_show_server),    //
    field("instant_play", &Settings::instant_play),                  //
    field("instant_play_checked", &Settings::instant_play_checked),  //
    field("music_folders", &Settings::music_folders),                //
    field("spotify_links", &Settings::spotify_links));

inline constexpr std::string_view settings_file_name = "settings.json";
// Where an unreadable settings file is kept before the defaults replace it.
inline constexpr std::string_view bad_settings_file_name = "settings.json.bad";

Settings default_settings();

// The strict reader: unknown keys skipped, a key twice or a null refused, the
// array form taken in declaration order.
Result<Settings> parse_settings(std::string_view bytes);

// Pretty, every key, in declaration order; written through a temporary file
// and a rename, so the old file stays whole when anything fails.
Status save_settings(const std::filesystem::path& data_dir, const Settings& settings);

}  // namespace corvanel
