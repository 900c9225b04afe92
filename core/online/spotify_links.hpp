// Saved Spotify items: reading a pasted link, the item's web address, its
// title and picture from Spotify's oEmbed endpoint, and the list's rules.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/settings.hpp"

namespace corvanel {

// Spotify's share-link host, where every item has its page.
inline constexpr std::string_view spotify_web_base = "https://open.spotify.com";

inline constexpr std::size_t spotify_links_max = 100;
inline constexpr std::size_t spotify_title_max = 120;
inline constexpr std::chrono::milliseconds spotify_oembed_limit{8000};

struct SpotifyItemRef {
    std::string kind;
    std::string id;
};

// The segments of a link's path, empty ones and language prefixes ("intl-de")
// left out.
std::vector<std::string_view> spotify_path_segments(std::string_view path);

// "spotify:kind:id[:…]" or "[https://|http://](open|play).spotify.com/…/kind/id[?…][#…]";
// nothing unless the kind is one Spotify shares and the id 10–40 ASCII letters
// and digits.
std::optional<SpotifyItemRef> parse_spotify_link(std::string_view text);

// "https://open.spotify.com/<kind>/<id>".
std::string spotify_item_url(std::string_view kind, std::string_view id);

// Asks the oEmbed endpoint about the item; any failure gives the defaults.
// `client` must outlive the wait.
Async<SpotifyLink> fetch_spotify_link(const HttpClient& client, const Endpoints& endpoints, SpotifyItemRef item,
                                      std::chrono::milliseconds limit = spotify_oembed_limit);

// Puts `link` at the front, dropping the same item and everything past 100.
void add_spotify_link(std::vector<SpotifyLink>& links, SpotifyLink link);

}  // namespace corvanel
