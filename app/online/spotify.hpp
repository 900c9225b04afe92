// Spotify from the launcher: the saved links in the settings, opening an
// item's page, and the search and item pages that the maker's online service
// answers on Spotify's behalf (the launcher holds no Spotify credentials).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/online/spotify_links.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"
#include "core/support/settings.hpp"

namespace corvanel {

struct App;
class Shell;

// A copy of the saved links, newest first.
std::vector<SpotifyLink> list_spotify_links(App& app);

// Puts `link` at the front of the saved list and saves. A failed save is the
// error; memory keeps the change for the next save.
Result<std::vector<SpotifyLink>> store_spotify_link(App& app, SpotifyLink link);

// Drops every saved link of that kind and id (exact) and saves, even when none
// matched. A failed save as above.
Result<std::vector<SpotifyLink>> remove_spotify_link(App& app, const std::string& kind, const std::string& id);

// Opens the item's page with the desktop's opener; a kind other than show,
// album, track, artist, episode or playlist, or an id with anything but ASCII
// letters and digits, is "Not a Spotify link.".
Status open_spotify_item(Shell& shell, std::string_view kind, std::string_view id);

// The service's search reply, unchanged, or one message for the player.
Async<Result<Json>> search_spotify(App& app, std::string query);

// The service's page of an album, artist or playlist, unchanged; the kind and
// id are checked before anything else: "That is not a Spotify album, artist or
// playlist.".
Async<Result<Json>> browse_spotify_item(App& app, std::string kind, std::string id);

}  // namespace corvanel
