/*
 * Turns pasted text into a kind and an id, and that pair into a saved entry with a title and
 * picture. The colon-separated form and the web address each have their own parser, and both end
 * in one shared check, so a parsed reference has a known kind and a plain alphanumeric id.
 * Fetching awaits one HTTP request and falls back to default texts when the reply is of no use.
 * The list step then keeps entries newest first, one per item.
 */
#include "core/online/spotify_links.hpp"

#include <algorithm>
#include <array>

#include "core/net/url.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

constexpr std::array<std::string_view, 6> link_kinds = {"album", "track", "artist", "episode", "playlist", "show"};
// The closing slash is part of the match, so a longer host name that merely begins like one of
// these is refused.
constexpr std::array<std::string_view, 2> link_hosts = {"open.spotify.com/", "play.spotify.com/"};

// Spelled out as ranges because std::isalnum depends on the locale and is undefined for negative
// char values, which bytes of non-ASCII text can have.
bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::optional<SpotifyItemRef> checked_item(std::string_view kind, std::string_view id) {
    if (std::find(link_kinds.begin(), link_kinds.end(), kind) == link_kinds.end()) return std::nullopt;
    if (id.size() < 10 || id.size() > 40 || !std::all_of(id.begin(), id.end(), is_ascii_alnum)) return std::nullopt;
    return SpotifyItemRef{std::string(kind), std::string(id)};
}

std::optional<SpotifyItemRef> parse_uri_form(std::string_view rest) {
    auto colon = rest.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view kind = rest.substr(0, colon);
    std::string_view id = rest.substr(colon + 1);
    // Drops whatever follows a further colon; without one, find gives npos and substr keeps the
    // whole id.
    id = id.substr(0, id.find(':'));
    return checked_item(kind, id);
}

std::optional<SpotifyItemRef> parse_web_form(std::string_view text) {
    // At most one scheme is removed, and text without a scheme goes on to the host check as it is.
    for (std::string_view scheme : {"https://", "http://"}) {
        if (starts_with(text, scheme)) {
            text.remove_prefix(scheme.size());
            break;
        }
    }
    auto host = std::find_if(link_hosts.begin(), link_hosts.end(), [&](auto h) { return starts_with(text, h); });
    if (host == link_hosts.end()) return std::nullopt;
    text.remove_prefix(host->size());
    // The query and fragment go before the split; left on, they would stick to the id and fail its
    // alphanumeric check.
    std::string_view path = text.substr(0, text.find_first_of("?#"));
    auto segments = spotify_path_segments(path);
    if (segments.size() < 2) return std::nullopt;
    return checked_item(segments[0], segments[1]);
}

// The link with the defaults ("Spotify <kind>", no image), then what the
// oEmbed body offers: a non-empty title cut to 120 characters, an https
// thumbnail. A body that is not a JSON object changes nothing.
SpotifyLink spotify_link_from_oembed(const SpotifyItemRef& item, std::string_view body) {
    SpotifyLink link{item.kind, item.id, "Spotify " + item.kind, std::nullopt};
    // With exceptions switched off, a body that does not parse gives a discarded value, which the
    // object test below turns away.
    Json reply = Json::parse(to_valid_utf8(body), nullptr, false);
    if (!reply.is_object()) return link;
    if (auto title = reply.find("title"); title != reply.end() && title->is_string()) {
        const auto& text = title->get_ref<const std::string&>();
        if (!text.empty()) link.title = std::string(truncate_code_points(text, spotify_title_max));
    }
    if (auto thumbnail = reply.find("thumbnail_url"); thumbnail != reply.end() && thumbnail->is_string()) {
        const auto& text = thumbnail->get_ref<const std::string&>();
        if (starts_with(text, "https://")) link.image = text;
    }
    return link;
}

}  // namespace

std::vector<std::string_view> spotify_path_segments(std::string_view path) {
    std::vector<std::string_view> segments;
    while (true) {
        // "/intl-de/track/abc" splits into "", "intl-de", "track" and "abc", of which the last two
        // are kept. The views point into the caller's text.
        auto slash = path.find('/');
        std::string_view segment = path.substr(0, slash);
        if (!segment.empty() && !starts_with(segment, "intl-")) segments.push_back(segment);
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash + 1);
    }
    return segments;
}

std::optional<SpotifyItemRef> parse_spotify_link(std::string_view text) {
    // Pasted text may be anything; the trim needs valid UTF-8.
    std::string valid = to_valid_utf8(text);
    // A view into `valid`, which has to live until the parsers have copied the kind and id into
    // strings.
    std::string_view trimmed = trim_unicode(valid);
    constexpr std::string_view uri_prefix = "spotify:";
    if (starts_with(trimmed, uri_prefix)) return parse_uri_form(trimmed.substr(uri_prefix.size()));
    return parse_web_form(trimmed);
}

std::string spotify_item_url(std::string_view kind, std::string_view id) {
    return std::string(spotify_web_base) + "/" + std::string(kind) + "/" + std::string(id);
}

// The item is taken by value, so it lives in the coroutine frame and is still there after the
// wait, when the defaults are built from it.
Async<SpotifyLink> fetch_spotify_link(const HttpClient& client, const Endpoints& endpoints, SpotifyItemRef item,
                                      std::chrono::milliseconds limit) {
    HttpRequest request;
    request.url = with_query(endpoints.spotify_oembed, {{"url", spotify_item_url(item.kind, item.id)}});
    request.timeout = limit;
    request.max_body = small_reply_limit;
    auto asking = client.request(std::move(request));
    auto reply = co_await std::move(asking);
    // The status is not looked at: an error page simply has no usable title.
    co_return spotify_link_from_oembed(item, reply ? std::string_view(reply->body) : std::string_view());
}

void add_spotify_link(std::vector<SpotifyLink>& links, SpotifyLink link) {
    // Erasing first means that adding a saved item again moves it to the front with its new title,
    // and a full list loses no other entry.
    std::erase_if(links, [&](const SpotifyLink& old) { return old.kind == link.kind && old.id == link.id; });
    links.insert(links.begin(), std::move(link));
    if (links.size() > spotify_links_max) links.resize(spotify_links_max);
}

}  // namespace corvanel
