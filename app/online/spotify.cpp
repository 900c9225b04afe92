#include "app/online/spotify.hpp"

#include <algorithm>
#include <array>

#include "app/online/client.hpp"
#include "app/shell.hpp"
#include "app/state.hpp"
#include "core/net/http.hpp"
#include "core/net/url.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

constexpr std::array<std::string_view, 6> item_kinds = {"show", "album", "track", "artist", "episode", "playlist"};
constexpr std::array<std::string_view, 3> browsable_kinds = {"album", "artist", "playlist"};

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void replace_all(std::string& text, std::string_view what, std::string_view by) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + by.size()))
        text.replace(at, what.size(), by);
}

// The online client's messages speak of Friends; here the player wants Spotify.
Error reworded(const Error& error, std::string_view purpose) {
    std::string message = error.text();
    replace_all(message, "connect Friends", purpose);
    replace_all(message, " (Friends need your Minecraft name)", "");
    return reworded_error(error, std::move(message));
}

using LinkChange = std::function<void(std::vector<SpotifyLink>&)>;

Result<std::vector<SpotifyLink>> change_spotify_links(App& app, const LinkChange& change) {
    auto edit = [&change](Settings& settings) -> Status {
        change(settings.spotify_links);
        return {};
    };
    auto saved = update_settings(app, edit, {}, OnFailedSave::keep_in_memory);
    if (!saved) return tl::unexpected(std::move(saved.error()));
    return std::move(saved->spotify_links);
}

}  // namespace

std::vector<SpotifyLink> list_spotify_links(App& app) {
    std::lock_guard guard(app.settings_lock);
    return app.settings.spotify_links;
}

Result<std::vector<SpotifyLink>> store_spotify_link(App& app, SpotifyLink link) {
    return change_spotify_links(app, [&link](auto& links) { add_spotify_link(links, std::move(link)); });
}

Result<std::vector<SpotifyLink>> remove_spotify_link(App& app, const std::string& kind, const std::string& id) {
    return change_spotify_links(app, [&](auto& links) {
        std::erase_if(links, [&](const SpotifyLink& link) { return link.kind == kind && link.id == id; });
    });
}

Status open_spotify_item(Shell& shell, std::string_view kind, std::string_view id) {
    bool known = std::find(item_kinds.begin(), item_kinds.end(), kind) != item_kinds.end();
    if (!known || !std::all_of(id.begin(), id.end(), is_ascii_alnum)) return fail("Not a Spotify link.");
    return shell.open_url(spotify_item_url(kind, id));
}

Async<Result<Json>> search_spotify(App& app, std::string query) {
    std::string path = "/v1/spotify/search?q=" + form_encode(trim_unicode(to_valid_utf8(query)));
    auto asking = online_request(app, "GET", std::move(path), std::nullopt);
    auto reply = co_await std::move(asking);
    if (reply) co_return reply;
    co_return tl::unexpected(reworded(reply.error(), "search Spotify"));
}

Async<Result<Json>> browse_spotify_item(App& app, std::string kind, std::string id) {
    bool known = std::find(browsable_kinds.begin(), browsable_kinds.end(), kind) != browsable_kinds.end();
    bool id_ok = !id.empty() && id.size() <= 40 && std::all_of(id.begin(), id.end(), is_ascii_alnum);
    if (!known || !id_ok) co_return fail("That is not a Spotify album, artist or playlist.");
    // Checked above, so neither needs encoding.
    std::string path = "/v1/spotify/item?kind=" + kind + "&id=" + id;
    auto asking = online_request(app, "GET", std::move(path), std::nullopt);
    auto reply = co_await std::move(asking);
    if (reply) co_return reply;
    co_return tl::unexpected(reworded(reply.error(), "browse Spotify"));
}

}  // namespace corvanel
