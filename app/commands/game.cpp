#include "app/commands/game.hpp"

#include "core/game/version_list.hpp"

namespace corvanel {
namespace {

Result<HttpClientPtr> shared_client(App& app) {
    if (!app.http_client) return fail("the HTTP client is not ready");
    return app.http_client;
}

}  // namespace

Async<Result<Json>> minecraft_versions(CommandContext& ctx) {
    App& app = ctx.app;
    {
        std::lock_guard guard(app.version_cache_lock);
        if (app.version_cache) co_return to_json_value(*app.version_cache);
    }
    // The lock is never held across the fetch; two first calls both fetch and
    // the later replacement stays.
    HttpClientPtr client = CO_TRY(shared_client(app));
    CO_TRY_AWAIT(auto releases, fetch_offered_releases(*client, app.endpoints.version_manifest_url));
    {
        std::lock_guard guard(app.version_cache_lock);
        app.version_cache = releases;
    }
    co_return to_json_value(releases);
}

namespace {

const CommandSpec game_command_list[] = {
    {"minecraft_versions", Group::worker, args(), bind(minecraft_versions)},
};

}  // namespace

CommandTable game_commands() { return game_command_list; }

}  // namespace corvanel
