// The online commands: friends, sending and dismissing shares, installing a
// received share, and Spotify. Registered in `online_commands()`.
#include <optional>
#include <string>
#include <vector>

#include "app/command_tables.hpp"
#include "app/content.hpp"
#include "app/online/client.hpp"
#include "app/online/friends.hpp"
#include "app/online/share_install.hpp"
#include "app/online/spotify.hpp"
#include "core/content/contents.hpp"
#include "core/instances/list.hpp"
#include "core/online/shares.hpp"
#include "core/support/settings.hpp"

namespace corvanel {
namespace {

// {"id": the service's id of the new share (null without one), "leftOut": the
// titles Modrinth does not know}. The identity is loaded only for the final POST.
Async<Result<Json>> share_send(CommandContext& ctx, std::string to, std::string id, std::string what) {
    App& app = ctx.app;
    fs::path dir = instance_dir(app.data_dir, id);
    auto loaded = load_instance_meta(dir);
    if (!loaded) co_return fail(std::move(loaded).error());
    InstanceMeta meta = std::move(*loaded);
    // The hashes computed here are not saved: sharing writes nothing.
    auto listed = list_content(dir, meta);
    if (!listed) co_return fail(std::move(listed).error());
    std::vector<ContentItem> kept = pick_share_content(std::move(*listed), what);

    std::vector<std::string> hashes;
    for (const auto& item : kept) hashes.push_back(item.sha1);
    CO_TRY_AWAIT(VersionsByHash versions, versions_by_hashes(app_modrinth(app), std::move(hashes)));
    auto built = build_share(meta, kept, versions, what);
    if (!built) co_return fail(std::move(built).error());
    ShareDraft share = std::move(*built);

    CO_TRY_AWAIT(Json reply, online_request(app, "POST", "/v1/shares", share_request_body(to, share)));
    Json share_id = nullptr;
    if (reply.is_object())
        if (auto it = reply.find("id"); it != reply.end()) share_id = *it;
    co_return Json{{"id", std::move(share_id)}, {"leftOut", share.left_out}};
}

Async<Result<Json>> share_delete(CommandContext& ctx, std::string id) {
    Json body = Json::object();
    body["id"] = std::move(id);
    auto sending = online_request(ctx.app, "POST", "/v1/shares/delete", std::move(body));
    co_return co_await std::move(sending);
}

// The task id of the install (see start_share_install).
Result<Json> share_install(CommandContext& ctx, const Json& share, const std::optional<std::string>& instance) {
    return Json(TRY(start_share_install(ctx, share, instance)));
}

// The saved Spotify links, newest first; adding asks oEmbed for the title and
// picture, then saves. Search and items go through the online service.
Result<std::vector<SpotifyLink>> spotify_links(CommandContext& ctx) { return list_spotify_links(ctx.app); }

Async<Result<std::vector<SpotifyLink>>> spotify_add(CommandContext& ctx, std::string link) {
    auto item = parse_spotify_link(link);
    if (!item) co_return fail("That is not a Spotify link. Copy one with Share > Copy link in Spotify.");
    // The lookup holds no lock; only the list change and its save do.
    auto looking = fetch_spotify_link(*ctx.app.http_client, ctx.app.endpoints, std::move(*item));
    SpotifyLink fetched = co_await std::move(looking);
    auto storing = offload(ctx.runtime.blocking(),
                           [&app = ctx.app, fetched]() mutable { return store_spotify_link(app, std::move(fetched)); });
    co_return co_await std::move(storing);
}

Result<std::vector<SpotifyLink>> spotify_remove(CommandContext& ctx, std::string kind, std::string id) {
    return remove_spotify_link(ctx.app, kind, id);
}

Result<void> spotify_open(CommandContext& ctx, std::string kind, std::string id) {
    return open_spotify_item(ctx.shell, kind, id);
}

Async<Result<Json>> spotify_search(CommandContext& ctx, std::string query) {
    auto searching = search_spotify(ctx.app, std::move(query));
    co_return co_await std::move(searching);
}

Async<Result<Json>> spotify_item(CommandContext& ctx, std::string kind, std::string id) {
    auto browsing = browse_spotify_item(ctx.app, std::move(kind), std::move(id));
    co_return co_await std::move(browsing);
}

const CommandSpec online_command_list[] = {
    {"friends_get", Group::worker, args(), bind(friends_get)},
    {"friend_request", Group::worker, args("name"), bind(friend_request)},
    {"friend_accept", Group::worker, args("uuid"), bind(friend_accept)},
    {"friend_remove", Group::worker, args("uuid"), bind(friend_remove)},
    {"share_send", Group::worker, args("to", "id", "what"), bind(share_send)},
    {"share_delete", Group::worker, args("id"), bind(share_delete)},
    {"share_install", Group::task, args("share", "instance"), bind(share_install)},
    {"spotify_links", Group::main, args(), bind(spotify_links)},
    {"spotify_add", Group::worker, args("link"), bind(spotify_add)},
    {"spotify_remove", Group::main, args("kind", "id"), bind(spotify_remove)},
    {"spotify_open", Group::main, args("kind", "id"), bind(spotify_open)},
    {"spotify_search", Group::worker, args("query"), bind(spotify_search)},
    {"spotify_item", Group::worker, args("kind", "id"), bind(spotify_item)},
};

}  // namespace

CommandTable online_commands() { return online_command_list; }

}  // namespace corvanel
