// The content commands: Modrinth searches and a project's version list, an
// instance's content list with its switches, removal, freeze and
// identification, update checks and update runs, the conflict check before
// Play and datapack installs.
// Network bodies are coroutines, registered in `content_commands()`.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_tables.hpp"
#include "app/content.hpp"
#include "app/launch/instance_guard.hpp"
#include "app/tasks.hpp"
#include "core/content/conflicts.hpp"
#include "core/content/contents.hpp"
#include "core/content/datapack.hpp"
#include "core/content/modrinth_requests.hpp"
#include "core/content/modrinth_search.hpp"
#include "core/content/updates.hpp"
#include "core/instances/list.hpp"

namespace corvanel {
namespace {

constexpr const char* unknown_kind_text = "Unknown content type.";

// Shared tail of the three searches. It takes client and query by value, so both live in this
// coroutine's frame while the request is under way.
Async<Result<Json>> search_reply(ModrinthClient modrinth, SearchQuery query) {
    CO_TRY_AWAIT(auto result, modrinth_search(std::move(modrinth), std::move(query)));
    co_return to_json_value(result);
}

// The kind arrives already parsed as a ContentKind, so unlike browse_search there is no unknown
// kind to refuse here.
Async<Result<Json>> search(CommandContext& ctx, std::string query, ContentKind kind, std::string minecraft,
                           std::string sort, std::uint32_t offset) {
    SearchQuery request{std::move(query), search_facets(kind, minecraft), std::string(search_index(sort)), offset,
                        search_page_size};
    auto searching = search_reply(app_modrinth(ctx.app), std::move(request));
    co_return co_await std::move(searching);
}

// Here the kind is plain text from the page. browse_facets gives nothing for a kind it does not
// know, and the command then fails before any request is made.
Async<Result<Json>> browse_search(CommandContext& ctx, std::string query, std::string kind, std::string minecraft,
                                  std::string sort, std::uint32_t offset) {
    auto facets = browse_facets(kind, minecraft);
    if (!facets) co_return fail(unknown_kind_text);
    SearchQuery request{std::move(query), std::move(*facets), std::string(search_index(sort)), offset,
                        search_page_size};
    auto searching = search_reply(app_modrinth(ctx.app), std::move(request));
    co_return co_await std::move(searching);
}

Async<Result<Json>> search_modpacks(CommandContext& ctx, std::string query, std::uint32_t offset) {
    // Worked out from the query text, so it must come before the query is moved into the request
    // on the next line.
    std::string index(modpack_search_index(query));
    SearchQuery request{std::move(query), modpack_facets(), std::move(index), offset, search_page_size};
    auto searching = search_reply(app_modrinth(ctx.app), std::move(request));
    co_return co_await std::move(searching);
}

Async<Result<Json>> project_versions(CommandContext& ctx, std::string project_id, std::string kind,
                                     std::string minecraft) {
    // The kind decides which loaders the version list is asked for; an unknown one ends the
    // command before the network is used.
    auto loaders = browse_loaders_value(kind);
    if (!loaders) co_return fail(unknown_kind_text);
    auto listing =
        project_version_list(app_modrinth(ctx.app), std::move(project_id), std::string(*loaders), std::move(minecraft));
    CO_TRY_AWAIT(auto rows, std::move(listing));
    co_return to_json_value(rows);
}

fs::path folder_of(const App& app, const std::string& id) { return instance_dir(app.data_dir, id); }

// Saves the references and hash entries an identification added, over the
// record as it is on disk now.
Status save_identified(App& app, const fs::path& dir, const InstanceMeta& before, const InstanceMeta& after) {
    // Only the differences between the two records are carried over, so entries that others wrote
    // during the identification survive. With content {a:1, b:2} before and {a:1, b:3, c:4} after,
    // refs becomes {b:3, c:4}. A key that is missing from the later record is not removed from the
    // file.
    HashCache hashed = changed_hash_entries(before.hash_cache, after.hash_cache);
    ContentMap refs;
    for (const auto& [key, ref] : after.content) {
        auto old = before.content.find(key);
        if (old == before.content.end() || old->second != ref) refs.emplace(key, ref);
    }
    // The differences are worked out beforehand, so the callback only has to merge them. For a key
    // that is in both, the identified value replaces the one on disk.
    auto saved = update_instance_meta(app.instance_meta_locks, dir, [&](InstanceMeta& fresh) -> Status {
        for (const auto& [key, entry] : hashed) fresh.hash_cache.insert_or_assign(key, entry);
        for (const auto& [key, ref] : refs) fresh.content.insert_or_assign(key, ref);
        return {};
    });
    if (!saved) return fail(std::move(saved.error()));
    return {};
}

Result<Json> list_content_command(CommandContext& ctx, const std::string& id) {
    auto items = TRY(list_and_save_content(ctx.app.instance_meta_locks, folder_of(ctx.app, id)));
    return to_json_value(items);
}

Async<Result<Json>> identify_content_command(CommandContext& ctx, std::string id) {
    App& app = ctx.app;
    fs::path dir = folder_of(app, id);
    auto loaded = load_instance_meta(dir);
    if (!loaded) co_return fail(std::move(loaded.error()));
    // A working copy: the identification fills in meta, while *loaded stays as it was read and
    // serves as the "before" side of the comparison in save_identified.
    InstanceMeta meta = *loaded;
    CO_TRY_AWAIT(std::uint32_t identified, identify_content(dir, app_modrinth(app), meta));
    // With nothing identified the record on disk is not written at all.
    if (identified > 0) {
        // The job borrows app, dir and both records by reference. They live in this coroutine's
        // frame, which stays suspended at the await below until the job has ended.
        auto saving = offload(ctx.runtime.blocking(), [&] { return save_identified(app, dir, *loaded, meta); });
        CO_CHECK_AWAIT(std::move(saving));
    }
    co_return Json(identified);
}

Result<Json> set_content_enabled_command(CommandContext& ctx, const std::string& id, ContentKind kind,
                                         const std::string& file, bool enabled) {
    TRY(ensure_instance_closed(ctx.app, id, "changing mods"));
    return Json(TRY(set_content_enabled(folder_of(ctx.app, id), kind, file, enabled)));
}

Result<Json> remove_content_command(CommandContext& ctx, const std::string& id, ContentKind kind,
                                    const std::string& file) {
    App& app = ctx.app;
    TRY(ensure_instance_closed(app, id, "removing mods"));
    fs::path dir = folder_of(app, id);
    // This copy only serves the removal. It is never saved back, since the record may have changed
    // on disk in the meantime.
    InstanceMeta meta = TRY(load_instance_meta(dir));
    // If the removal fails, the command ends here and the record keeps its entries for the file.
    TRY(remove_content(dir, meta, kind, file));
    // The file is gone: drop its key from the record as it is now.
    std::string key = content_key(content_kind_folder(kind), file);
    TRY(update_instance_meta(app.instance_meta_locks, dir, [&](InstanceMeta& fresh) -> Status {
        fresh.content.erase(key);
        fresh.hash_cache.erase(key);
        return {};
    }));
    return Json(nullptr);
}

Result<Json> check_mods_command(CommandContext& ctx, const std::string& id) {
    auto issues = TRY(check_mods(folder_of(ctx.app, id)));
    return to_json_value(issues);
}

Result<Json> set_frozen(CommandContext& ctx, const std::string& id, const std::string& file,
                        const std::optional<std::string>& project_id, bool frozen) {
    App& app = ctx.app;
    // A frozen item drops out of the findings.
    forget_update_checks(app, id);
    // Without a project the file name is the key. Its disabled suffixes are cut off, so a freeze
    // still matches after the item is switched on or off.
    std::string key = project_id ? *project_id : without_disabled_suffixes(file);
    TRY(update_instance_meta(app.instance_meta_locks, folder_of(app, id), [&](InstanceMeta& meta) -> Status {
        // Erasing first keeps each key in the list once, however often it is frozen. With [a, b],
        // freezing a gives [b, a] and unfreezing it gives [b]; unfreezing an unknown key changes
        // nothing.
        std::erase(meta.frozen, key);
        if (frozen) meta.frozen.push_back(key);
        return {};
    }));
    return Json(nullptr);
}

Result<Json> install_datapack(CommandContext& ctx, const std::string& id, const std::string& project_id,
                              const std::string& title, const std::string& world,
                              const std::optional<std::string>& version_id) {
    // The name is joined into a path below, so it is checked before anything touches the disk.
    if (!is_world_name(world)) return fail("Pick a world.");
    App& app = ctx.app;
    fs::path dir = folder_of(app, id);
    InstanceMeta meta = TRY(load_instance_meta(dir));
    fs::path world_dir = dir / "saves" / world;
    std::error_code ec;
    // A folder counts as a world only if it has a level.dat. With the error code overload, a path
    // that cannot be read gives the same "not found" reply instead of an exception.
    if (!fs::is_regular_file(world_dir / "level.dat", ec))
        return fail("That world is not in this instance.", ErrorKind::not_found);
    DatapackInstall install{id, meta.minecraft, project_id, version_id, world_dir, world};
    ModrinthClient modrinth = app_modrinth(app);
    // Client and install are captured by value, because the command has returned and its locals
    // are gone while the task still runs.
    auto factory = [modrinth, install](TaskProgressPtr progress) -> TaskBody {
        return [progress, modrinth, install] { return install_datapack_task(progress, modrinth, install); };
    };
    return Json(spawn_task(ctx, datapack_task_label(title, world), factory));
}

Async<Result<Json>> check_updates_command(CommandContext& ctx, std::string id) {
    App& app = ctx.app;
    auto checking = check_updates(ctx.runtime.blocking(), app_modrinth(app), folder_of(app, id));
    CO_TRY_AWAIT(auto found, std::move(checking));
    std::vector<UpdateItem> rows;
    // The reply rows are built before the findings are moved into the store on the next line,
    // where a later update run picks them up.
    for (const auto& update : found) rows.push_back(update_item(update));
    store_update_checks(app, id, std::move(found));
    co_return to_json_value(rows);
}

using UpdateTask = Async<Result<Json>> (*)(InstanceMetaLocks&, TaskProgressPtr, UpdateRun);

// Holds the instance's mods-change guard until the run has ended, so no
// rollback empties the folder under an update.
Async<Result<Json>> guarded_run(std::shared_ptr<ModsChangeGuard> change, UpdateTask task, InstanceMetaLocks& locks,
                                TaskProgressPtr progress, UpdateRun run) {
    // The outcome is awaited without an early return, so a failed run also reaches the reset
    // below.
    auto running = task(locks, std::move(progress), std::move(run));
    auto outcome = co_await std::move(running);
    // Gives up this coroutine's hold on the guard as soon as the run is over, without waiting for
    // the frame to be destroyed.
    change.reset();
    co_return outcome;
}

// Common start of update_all and apply_updates, which differ only in the task function they pass.
// Everything that can be refused is refused here, before a task exists.
Result<Json> start_updates(CommandContext& ctx, const std::string& id, const std::vector<std::string>& files,
                           UpdateTask task) {
    App& app = ctx.app;
    TRY(ensure_instance_closed(app, id, "updating mods"));
    // Taken before the findings are read, so the mods cannot be rolled back between the selection
    // and the run. The shared pointer lets one guard pass through the factory and the task body
    // into guarded_run; an early return below releases it.
    auto change = std::make_shared<ModsChangeGuard>(TRY(begin_mods_change(app, id)));
    std::vector<PendingUpdate> selected = pending_updates_for(stored_update_checks(app, id), files);
    if (selected.empty()) return fail(std::string(nothing_to_update_text));
    // Counted now, because the selection is moved into the run on the next line.
    std::string label = updates_task_label(selected.size());
    UpdateRun run{folder_of(app, id), std::move(selected), app.http_client, app.clock};
    InstanceMetaLocks& locks = app.instance_meta_locks;
    // Both lambdas are mutable because they move the guard onwards. Each can therefore pass it on
    // only once: a second call would get a null guard, although run is copied and would still be
    // there. The locks are borrowed from App, which must outlive the task.
    auto factory = [change = std::move(change), task, &locks, run = std::move(run)](TaskProgressPtr progress) mutable {
        return TaskBody([change = std::move(change), task, &locks, progress, run]() mutable {
            return guarded_run(std::move(change), task, locks, progress, run);
        });
    };
    return Json(spawn_task(ctx, std::move(label), std::move(factory)));
}

// Start the update run on the last check's findings for these files.
Result<Json> update_all(CommandContext& ctx, const std::string& id, const std::vector<std::string>& files) {
    return start_updates(ctx, id, files, update_all_task);
}

Result<Json> apply_updates(CommandContext& ctx, const std::string& id, const std::vector<std::string>& files) {
    return start_updates(ctx, id, files, apply_updates_task);
}

// The names in args() stand in the order of each handler's parameters after ctx, such as
// "projectId" for project_id. Change the two together.
const CommandSpec content_command_list[] = {
    {"search", Group::worker, args("query", "kind", "minecraft", "sort", "offset"), bind(search)},
    {"browse_search", Group::worker, args("query", "kind", "minecraft", "sort", "offset"), bind(browse_search)},
    {"search_modpacks", Group::worker, args("query", "offset"), bind(search_modpacks)},
    {"project_versions", Group::worker, args("projectId", "kind", "minecraft"), bind(project_versions)},
    {"list_content", Group::blocking, args("id"), bind(list_content_command)},
    {"identify_content", Group::worker, args("id"), bind(identify_content_command)},
    {"set_content_enabled", Group::worker, args("id", "kind", "file", "enabled"), bind(set_content_enabled_command)},
    {"remove_content", Group::worker, args("id", "kind", "file"), bind(remove_content_command)},
    {"check_updates", Group::blocking, args("id"), bind(check_updates_command)},
    {"update_all", Group::task, args("id", "files"), bind(update_all)},
    {"apply_updates", Group::task, args("id", "files"), bind(apply_updates)},
    {"set_frozen", Group::blocking, args("id", "file", "projectId", "frozen"), bind(set_frozen)},
    {"check_mods", Group::blocking, args("id"), bind(check_mods_command)},
    {"install_datapack", Group::task, args("id", "projectId", "title", "world", "versionId"), bind(install_datapack)},
};

}  // namespace

CommandTable content_commands() { return content_command_list; }

}  // namespace corvanel
