#include "app/commands/game.hpp"

#include <algorithm>
#include <cstdint>
#include <string>

#include "app/command_tables.hpp"
#include "app/launch/instance_guard.hpp"
#include "app/launch/instant.hpp"
#include "app/tasks.hpp"
#include "core/client/builds.hpp"
#include "core/game/fabric.hpp"
#include "core/game/install.hpp"
#include "core/game/java.hpp"
#include "core/game/java_install.hpp"
#include "core/game/repair.hpp"
#include "core/game/version_list.hpp"
#include "core/instances/list.hpp"

namespace corvanel {
namespace {

Result<HttpClientPtr> shared_client(App& app) {
    if (!app.http_client) return fail("the HTTP client is not ready");
    return app.http_client;
}

Async<Result<InstanceMeta>> load_meta_off_thread(asio::thread_pool& pool, fs::path dir) {
    auto loading = offload(pool, [dir] { return load_instance_meta(dir); });
    co_return co_await std::move(loading);
}

// The task's body: a free coroutine whose arguments live in its own frame.
Async<Result<Json>> install_java_task(App& app, HttpClientPtr client, fs::path data_dir, std::uint32_t major,
                                      std::string adoptium_api) {
    // A runtime is being unpacked: the storage cleaner waits.
    InstallInProgress installing(app);
    CO_TRY_AWAIT(auto java, install_java(*client, data_dir, major, adoptium_api));
    Json result = Json::object();
    result["version"] = java.version;
    co_return result;
}

// Starts the "Getting Java <major>" task; its result is {"version": …}.
Result<Json> install_java_command(CommandContext& ctx, std::uint32_t major) {
    App& app = ctx.app;
    HttpClientPtr client = TRY(shared_client(app));
    fs::path data_dir = app.data_dir;
    std::string adoptium_api = app.endpoints.adoptium_api;
    return Json(spawn_task(ctx, java_task_label(major),
                           [&app, client, data_dir, major, adoptium_api](TaskProgressPtr) -> TaskBody {
                               return [&app, client, data_dir, major, adoptium_api] {
                                   return install_java_task(app, client, data_dir, major, adoptium_api);
                               };
                           }));
}

Async<Result<Json>> set_fabric_loader_task(App& app, std::string id, std::string version, TaskProgressPtr progress) {
    if (!is_fabric_loader_version(version)) co_return fail(version + " is not a Fabric Loader version");
    // The new loader's jar and profile look unused until the record names it: the storage cleaner waits.
    InstallInProgress installing(app);
    fs::path dir = instance_dir(app.data_dir, id);
    HttpClientPtr client = CO_TRY(shared_client(app));
    asio::thread_pool& files_pool = client->blocking_pool();
    CO_TRY_AWAIT(auto meta, load_meta_off_thread(files_pool, dir));
    GameFilesRequest request{app.data_dir, dir, meta.minecraft, version, meta.java_override};
    CO_TRY_AWAIT(auto spec, prepare_game_files(*client, std::move(request), *progress, app.endpoints));
    // One locked load-change-save, so changes made to the record meanwhile are kept.
    CO_CHECK_AWAIT(offload(files_pool, [&app, dir, loader = spec.fabric_loader]() -> Status {
        auto saved = update_instance_meta(app.instance_meta_locks, dir, [&](InstanceMeta& current) -> Status {
            current.fabric_loader = loader;
            return {};
        });
        if (!saved) return fail(std::move(saved).error());
        return {};
    }));
    Json result = Json::object();
    result["instance_id"] = id;
    result["fabric_loader"] = spec.fabric_loader;
    co_return result;
}

Json loader_versions_json(const std::vector<LoaderEntry>& loaders) {
    Json list = Json::array();
    for (const auto& entry : loaders) {
        Json item = Json::object();
        item["version"] = entry.loader.version;
        item["stable"] = entry.loader.stable;
        list.push_back(std::move(item));
    }
    return list;
}

Async<Result<Json>> repair_instance_task(App& app, HttpClientPtr client, Endpoints endpoints, RepairRequest request,
                                         TaskProgressPtr progress) {
    // Shared game files are being laid down: the storage cleaner waits.
    InstallInProgress installing(app);
    CO_TRY_AWAIT(auto result, repair_instance_files(client, endpoints, app.instance_meta_locks, request, *progress));
    co_return to_json_value(result);
}

}  // namespace

bool is_fabric_loader_version(std::string_view version) {
    if (version.empty()) return false;
    return std::all_of(version.begin(), version.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '+' ||
               c == '-' || c == '_';
    });
}

namespace {

// The offered releases, fetched once per run and kept in `App::version_cache`.
Async<Result<Json>> minecraft_versions(CommandContext& ctx) {
    App& app = ctx.app;
    if (auto cached = cached_version_list(app)) co_return to_json_value(*cached);
    // The lock is never held across the fetch; two first calls both fetch and
    // the later replacement stays.
    HttpClientPtr client = CO_TRY(shared_client(app));
    CO_TRY_AWAIT(auto releases, fetch_offered_releases(*client, app.endpoints.version_manifest_url));
    cache_version_list(app, releases);
    co_return to_json_value(releases);
}

// The installed Java runtimes, newest version text first.
Result<Json> java_runtimes(CommandContext& ctx) {
    std::vector<JavaRuntime> runtimes;
    for (const auto& info : list_java_runtimes(ctx.app.data_dir)) runtimes.push_back(java_runtime_entry(info));
    return to_json_value(runtimes);
}

// The loader versions the Fabric meta service offers for the instance's Minecraft version.
Async<Result<Json>> fabric_versions(CommandContext& ctx, std::string id) {
    App& app = ctx.app;
    HttpClientPtr client = CO_TRY(shared_client(app));
    CO_TRY_AWAIT(auto meta, load_meta_off_thread(ctx.runtime.blocking(), instance_dir(app.data_dir, id)));
    CO_TRY_AWAIT(auto loaders, fetch_fabric_loaders(*client, app.endpoints.fabric_meta, meta.minecraft));
    co_return loader_versions_json(loaders);
}

// Starts the "Switching to Fabric Loader <version>" task, which installs that
// loader and records it; refused while the instance's game starts or runs.
Result<Json> set_fabric_loader(CommandContext& ctx, const std::string& id, const std::string& version) {
    App& app = ctx.app;
    TRY(ensure_instance_closed(app, id, "changing the Fabric Loader"));
    return Json(spawn_task(ctx, fabric_loader_task_label(version), [&app, id, version](TaskProgressPtr progress) {
        return TaskBody([&app, id, version, progress] { return set_fabric_loader_task(app, id, version, progress); });
    }));
}

// Starts the "Repairing <name>" task, whose result is {"files", "broken_mods"};
// refused with "Close the game first." while the game starts or runs.
Async<Result<Json>> repair_instance(CommandContext& ctx, std::string id) {
    App& app = ctx.app;
    CO_TRY(ensure_instance_closed(app, id));
    fs::path dir = instance_dir(app.data_dir, id);
    CO_TRY_AWAIT(auto meta, load_meta_off_thread(ctx.runtime.blocking(), dir));
    HttpClientPtr client = CO_TRY(shared_client(app));
    // The build as it ships; the instance's client switch is honoured by the client-mod step.
    RepairRequest request{app.data_dir, dir, client_build_for(app.client_builds, meta.minecraft)};
    Endpoints endpoints = app.endpoints;
    auto factory = [&app, client, endpoints, request](TaskProgressPtr progress) -> TaskBody {
        return [&app, client, endpoints, request, progress] {
            return repair_instance_task(app, client, endpoints, request, progress);
        };
    };
    co_return Json(spawn_task(ctx, repair_task_label(meta.name), factory));
}

const CommandSpec game_command_list[] = {
    {"minecraft_versions", Group::worker, args(), bind(minecraft_versions)},
    {"java_runtimes", Group::blocking, args(), bind(java_runtimes)},
    {"install_java", Group::task, args("major"), bind(install_java_command)},
    {"fabric_versions", Group::worker, args("id"), bind(fabric_versions)},
    {"set_fabric_loader", Group::task, args("id", "version"), bind(set_fabric_loader)},
    {"repair_instance", Group::task, args("id"), bind(repair_instance)},
};

}  // namespace

CommandTable game_commands() { return game_command_list; }

}  // namespace corvanel
