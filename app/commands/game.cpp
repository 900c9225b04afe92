#include "app/commands/game.hpp"

#include "app/tasks.hpp"
#include "core/game/java.hpp"
#include "core/game/java_install.hpp"
#include "core/game/version_list.hpp"

namespace corvanel {
namespace {

Result<HttpClientPtr> shared_client(App& app) {
    if (!app.http_client) return fail("the HTTP client is not ready");
    return app.http_client;
}

// The task's body: a free coroutine whose arguments live in its own frame.
Async<Result<Json>> install_java_task(HttpClientPtr client, fs::path data_dir, std::uint32_t major,
                                      std::string adoptium_api) {
    CO_TRY_AWAIT(auto java, install_java(*client, data_dir, major, adoptium_api));
    Json result = Json::object();
    result["version"] = java.version;
    co_return result;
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

Result<Json> java_runtimes(CommandContext& ctx) {
    std::vector<JavaRuntime> runtimes;
    for (const auto& info : list_java_runtimes(ctx.app.data_dir)) runtimes.push_back(java_runtime_entry(info));
    return to_json_value(runtimes);
}

Result<Json> install_java_command(CommandContext& ctx, std::uint32_t major) {
    HttpClientPtr client = TRY(shared_client(ctx.app));
    fs::path data_dir = ctx.app.data_dir;
    std::string adoptium_api = ctx.app.endpoints.adoptium_api;
    return Json(spawn_task(ctx, java_task_label(major), [=](TaskProgressPtr) -> TaskBody {
        return [=] { return install_java_task(client, data_dir, major, adoptium_api); };
    }));
}

namespace {

const CommandSpec game_command_list[] = {
    {"minecraft_versions", Group::worker, args(), bind(minecraft_versions)},
    {"java_runtimes", Group::blocking, args(), bind(java_runtimes)},
    {"install_java", Group::task, args("major"), bind(install_java_command)},
};

}  // namespace

CommandTable game_commands() { return game_command_list; }

}  // namespace corvanel
