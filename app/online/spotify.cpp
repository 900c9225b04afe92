#include "app/online/spotify.hpp"

#include <algorithm>
#include <array>

#include "app/online/online.hpp"
#include "app/shell.hpp"
#include "core/net/url.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

constexpr std::array<std::string_view, 6> item_kinds = {"show", "album", "track", "artist", "episode", "playlist"};

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void replace_all(std::string& text, std::string_view what, std::string_view by) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
}

}  // namespace

std::string spotify_item_url(std::string_view kind, std::string_view id) {
    return std::string(spotify_web_base) + "/" + std::string(kind) + "/" + std::string(id);
}

Status open_spotify_item(Shell& shell, std::string_view kind, std::string_view id) {
    bool known = std::find(item_kinds.begin(), item_kinds.end(), kind) != item_kinds.end();
    if (!known || !std::all_of(id.begin(), id.end(), is_ascii_alnum)) return fail("Not a Spotify link.");
    return shell.open_url(spotify_item_url(kind, id));
}

Async<Result<Json>> search_spotify(App& app, std::string query) {
    std::string path = "/v1/spotify/search?q=" + form_encode(trim_unicode(query));
    auto asking = online_request(app, "GET", std::move(path), std::nullopt);
    auto reply = co_await std::move(asking);
    if (reply) co_return reply;
    std::string message = reply.error().text();
    replace_all(message, "connect Friends", "search Spotify");
    replace_all(message, " (Friends need your Minecraft name)", "");
    co_return fail(std::move(message));
}

}  // namespace corvanel
