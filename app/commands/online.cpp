#include "app/commands/online.hpp"

#include "app/commands/content.hpp"
#include "app/online/client.hpp"
#include "app/online/friends.hpp"
#include "app/online/share_install.hpp"
#include "core/content/contents.hpp"
#include "core/instances/list.hpp"
#include "core/online/shares.hpp"

// g++ 12 mistakes Asio's pairing of its frame allocator and deallocator in
// this file's coroutines for a mismatch (a known false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace corvanel {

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

Result<Json> share_install(CommandContext& ctx, const Json& share, const std::optional<std::string>& instance) {
    return Json(TRY(start_share_install(ctx, share, instance)));
}

namespace {

const CommandSpec online_command_list[] = {
    {"friends_get", Group::worker, args(), bind(friends_get)},
    {"friend_request", Group::worker, args("name"), bind(friend_request)},
    {"friend_accept", Group::worker, args("uuid"), bind(friend_accept)},
    {"friend_remove", Group::worker, args("uuid"), bind(friend_remove)},
    {"share_send", Group::worker, args("to", "id", "what"), bind(share_send)},
    {"share_delete", Group::worker, args("id"), bind(share_delete)},
    {"share_install", Group::task, args("share", "instance"), bind(share_install)},
};

}  // namespace

CommandTable online_commands() { return online_command_list; }

}  // namespace corvanel
