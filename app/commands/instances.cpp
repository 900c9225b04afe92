// The instance commands: list, open, edit, mark, duplicate and delete
// instances and switch synced settings. Plain functions
// of typed arguments, registered in `instance_commands()`.
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "app/command_tables.hpp"
#include "app/launch/instance_guard.hpp"
#include "core/client/builds.hpp"
#include "core/instances/card.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "core/instances/ops.hpp"
#include "core/instances/spec.hpp"
#include "core/options/presets.hpp"

namespace corvanel {
namespace {

// Turns the outcome of an action that has nothing to report into a command result: an error is
// moved on unchanged, success becomes JSON null.
Result<Json> done(Status status) {
    if (!status) return fail(std::move(status).error());
    return Json(nullptr);
}

// Gives a plain path, not a Result, so an unknown id is not reported here; the call that uses the
// folder has to do that.
fs::path folder_of(const App& app, const std::string& id) { return instance_dir(app.data_dir, id); }

// The list and the detail page both ask here, so they agree on whether a Minecraft version has a
// client build.
bool client_serves(const App& app, const InstanceMeta& meta) {
    return client_build_for(app.client_builds, meta.minecraft).has_value();
}

// The running ids are taken once, before the folders are scanned, so each card is judged against
// the same set; a game that starts or exits during the scan shows its earlier state.
Result<Json> list_instances(CommandContext& ctx) {
    App& app = ctx.app;
    auto ids = app.games.running_ids();
    auto cards = list_instance_cards(app.data_dir, scan_instances(app.data_dir), [&](const InstanceMeta& meta) {
        return CardFacts{.running = ids.contains(meta.id), .client_available = client_serves(app, meta)};
    });
    Json list = Json::array();
    for (const auto& card : cards) {
        Json entry = instance_card_json(card);
        // The card offers Repair, not Play, for an instance that cannot start.
        entry["game_files"] = has_instance_spec(instance_dir(app.data_dir, card.id));
        list.push_back(std::move(entry));
    }
    return list;
}

Result<Json> get_instance(CommandContext& ctx, const std::string& id) {
    App& app = ctx.app;
    bool running = app.games.is_running(id);
    // detect_preset is an argument of the load, so it runs first, even for an id whose load then
    // fails.
    auto detail =
        TRY(load_instance_detail(app.data_dir, id, detect_preset(folder_of(app, id)), [&](const InstanceMeta& meta) {
            return CardFacts{.running = running, .client_available = client_serves(app, meta)};
        }));
    return instance_detail_json(detail);
}

// Works on a running instance too: unlike duplicating and deleting, there is no closed check, and
// the edit is handed the shared instance_meta_locks.
Result<Json> update_instance(CommandContext& ctx, const std::string& id, const InstancePatch& patch) {
    return done(update_instance_settings(ctx.app.instance_meta_locks, folder_of(ctx.app, id), patch));
}

Result<Json> set_favorite(CommandContext& ctx, const std::string& id, bool favorite) {
    return done(set_instance_favorite(ctx.app.instance_meta_locks, folder_of(ctx.app, id), favorite));
}

Result<Json> set_instance_icon(CommandContext& ctx, const std::string& id, const std::optional<std::string>& path) {
    // A NUL would cut the path short where the system reads it.
    if (path) TRY(check_path_argument(*path));
    // Stays empty when no path was given, and that is passed on as a valid request, not an error.
    std::optional<fs::path> source;
    if (path) source = fs::path(*path);
    return done(apply_instance_icon(ctx.app.instance_meta_locks, folder_of(ctx.app, id), source));
}

Result<Json> duplicate_instance(CommandContext& ctx, const std::string& id) {
    // Comes first so that a refusal returns before anything is copied.
    TRY(ensure_instance_closed(ctx.app, id, "duplicating it"));
    return Json(TRY(duplicate_instance_folder(ctx.app.instance_meta_locks, ctx.app.data_dir, id)));
}

Result<Json> delete_instance(CommandContext& ctx, const std::string& id) {
    App& app = ctx.app;
    // A refusal returns here, with the folder still in place.
    TRY(ensure_instance_closed(app, id));
    return done(recycle_instance(folder_of(app, id)));
}

// The kind is plain text that is not checked here; an error from the call goes back through
// done().
Result<Json> set_synced(CommandContext& ctx, const std::string& id, const std::string& kind, bool on) {
    App& app = ctx.app;
    return done(set_instance_synced(app.instance_meta_locks, app.data_dir, folder_of(app, id), kind, on));
}

Result<Json> dismiss_crash(CommandContext& ctx, const std::string& id) {
    return done(clear_last_crash(ctx.app.instance_meta_locks, folder_of(ctx.app, id)));
}

// The result to remove is picked by its at_ms value, not by its position in a list.
Result<Json> delete_fps_result(CommandContext& ctx, const std::string& id, std::uint64_t at_ms) {
    return done(remove_fps_result(ctx.app.instance_meta_locks, folder_of(ctx.app, id), at_ms));
}

// The names in args() follow the order of the function's parameters after ctx: "id", "atMs" feed
// id and at_ms of delete_fps_result. Reordering one side alone would hand values to the wrong
// parameters.
const CommandSpec instance_command_list[] = {
    {"list_instances", Group::blocking, args(), bind(list_instances)},
    {"get_instance", Group::blocking, args("id"), bind(get_instance)},
    {"update_instance", Group::worker, args("id", "patch"), bind(update_instance)},
    {"set_favorite", Group::blocking, args("id", "favorite"), bind(set_favorite)},
    {"set_instance_icon", Group::blocking, args("id", "path"), bind(set_instance_icon)},
    {"duplicate_instance", Group::blocking, args("id"), bind(duplicate_instance)},
    {"delete_instance", Group::blocking, args("id"), bind(delete_instance)},
    {"set_synced", Group::worker, args("id", "kind", "on"), bind(set_synced)},
    {"dismiss_crash", Group::blocking, args("id"), bind(dismiss_crash)},
    {"delete_fps_result", Group::blocking, args("id", "atMs"), bind(delete_fps_result)},
};

}  // namespace

// The array has static storage, so it outlives every caller of this function.
CommandTable instance_commands() { return instance_command_list; }

}  // namespace corvanel
