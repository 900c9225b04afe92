// Spotify from the launcher: opening an item's page, and the search that the
// maker's online service answers on Spotify's behalf.
#pragma once

#include <string>
#include <string_view>

#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

struct App;
class Shell;

// Spotify's share-link host, where every item has its page.
inline constexpr std::string_view spotify_web_base = "https://open.spotify.com";

// "https://open.spotify.com/<kind>/<id>".
std::string spotify_item_url(std::string_view kind, std::string_view id);

// Opens the item's page with the desktop's opener; a kind other than show,
// album, track, artist, episode or playlist, or an id with anything but ASCII
// letters and digits, is "Not a Spotify link.".
Status open_spotify_item(Shell& shell, std::string_view kind, std::string_view id);

// The service's search reply, unchanged, or one message for the player.
Async<Result<Json>> search_spotify(App& app, std::string query);

}  // namespace corvanel
