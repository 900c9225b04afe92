// Pack files: what a pack file, a picked folder or another launcher holds,
// before an import (read-only, no instance touched), and the export of an
// instance as a pack.
#include <string>
#include <vector>

#include "app/command_tables.hpp"
#include "app/state.hpp"
#include "app/tasks.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "core/net/endpoints.hpp"
#include "core/packs/export.hpp"
#include "core/packs/import.hpp"
#include "core/packs/import_source.hpp"
#include "core/packs/import_sources.hpp"
#include "core/packs/inspect_file.hpp"
#include "core/packs/modpack_install.hpp"
#include "core/support/progress.hpp"

namespace corvanel {
namespace {

// Both lay down shared game files: the storage cleaner waits for them.
Async<Result<Json>> import_task(App& app, std::string from, std::string launcher, ImportOptions options,
                                TaskProgressPtr progress) {
    // The guard is a local of the coroutine, so it lives in the coroutine frame across the
    // suspension below and goes only when the import has ended, with success or failure. Made
    // first, it is in place before the import task exists.
    InstallInProgress installing(app);
    ImportContext context{app.http_client, app.endpoints, app.data_dir, app.clock, {}, {}};
    // `from`, `launcher`, `options` and `progress` are by-value parameters, so this frame owns
    // them and can hand them on by move. With reference parameters, a resumed coroutine could read
    // arguments its caller had already destroyed.
    auto importing = import_instance_task(std::move(context), std::move(from), std::move(launcher), std::move(options),
                                          std::move(progress));
    co_return co_await std::move(importing);
}

// Works as import_task does: the guard first, then the context, then one awaited task whose result
// or error becomes this task's own. `memory_mb` comes in as a plain number, so nothing here looks
// at the settings again.
Async<Result<Json>> modpack_task(App& app, std::string project_id, std::string title, std::uint32_t memory_mb,
                                 TaskProgressPtr progress) {
    InstallInProgress installing(app);
    CreateContext context{app.http_client, app.endpoints, app.data_dir, app.clock};
    auto installing_pack = install_modpack_task(std::move(context), std::move(project_id), std::move(title), memory_mb,
                                                std::move(progress));
    co_return co_await std::move(installing_pack);
}

// Reply the task id; the import's result is {"import": ImportResult,
// "instance_id"}, the modpack install's {"instance_id", "report"}.
Result<Json> import_instance_command(CommandContext& ctx, const std::string& from, const std::string& launcher,
                                     const ImportOptions& options) {
    // A path refused here comes back as the command's own error, and no task is spawned for it.
    TRY(check_path_argument(from));
    App& app = ctx.app;
    // Two steps: the factory receives the progress object, and the body it returns starts the
    // coroutine. `from`, `launcher` and `options` are references to the caller's arguments, so
    // both lambdas copy them; only `app` is held by reference and must outlive the task. The inner
    // lambda is not itself a coroutine: import_task takes its own copies, so the running import
    // does not depend on the captures.
    auto factory = [&app, from, launcher, options](TaskProgressPtr progress) -> TaskBody {
        return
            [&app, from, launcher, options, progress] { return import_task(app, from, launcher, options, progress); };
    };
    return Json(spawn_task(ctx, import_task_label(options.name), factory));
}

Result<Json> install_modpack_command(CommandContext& ctx, const std::string& project_id, const std::string& title) {
    App& app = ctx.app;
    // Read once, now: a later settings change does not reach this install.
    std::uint32_t memory_mb = current_settings(app).default_memory_mb;
    // `project_id` and `title` are copied for the same reason as in import_instance_command, and
    // `memory_mb` is captured by value, which is what keeps the number read above fixed for this
    // install.
    auto factory = [&app, project_id, title, memory_mb](TaskProgressPtr progress) -> TaskBody {
        return [&app, project_id, title, memory_mb, progress] {
            return modpack_task(app, project_id, title, memory_mb, progress);
        };
    };
    return Json(spawn_task(ctx, installing_task_label(title), factory));
}

// The CurseForge web host comes from the app's endpoints, so the inspection follows the same
// endpoint configuration as the other commands.
Result<ImportSource> inspect_file_command(CommandContext& ctx, const std::string& path) {
    return inspect_file(path, InspectFileOptions{ctx.app.endpoints.curseforge_web_host});
}

Result<ImportSource> inspect_import_command(CommandContext&, const std::string& path) {
    return inspect_import(fs::path(path));
}

Result<std::vector<ImportSource>> import_sources_command(CommandContext&) { return find_import_sources(); }

// Takes all it needs by value and no App, unlike the two install tasks, so the export works on its
// own copies of the metadata, options and paths. It also holds no InstallInProgress guard.
Async<Result<Json>> export_instance_task(TaskProgressPtr progress, fs::path dir, InstanceMeta meta,
                                         ExportOptions options, std::string path, ModrinthClient modrinth,
                                         fs::path data_dir) {
    // Set before the export is created, so the task already shows a step while the packing runs.
    set_task_step(*progress, "Packing files");
    auto exporting = export_instance(std::move(dir), std::move(meta), std::move(options), fs::path(path),
                                     std::move(modrinth), std::move(data_dir));
    // A failed export leaves here with its error, so a reply is built only from a finished one.
    // Turning the result into JSON can fail as well and then ends the task the same way.
    CO_TRY_AWAIT(auto result, std::move(exporting));
    Json reply = Json::object();
    reply["export"] = CO_TRY(to_json_value(result));
    co_return reply;
}

// Replies the task id; the task's result is {"export": ExportResult}.
Result<Json> export_instance_command(CommandContext& ctx, const std::string& id, const ExportOptions& options,
                                     const std::string& path) {
    App& app = ctx.app;
    fs::path dir = instance_dir(app.data_dir, id);
    // An unknown instance is refused before any task starts.
    InstanceMeta meta = TRY(load_instance_meta(dir));
    std::string label = export_task_label(meta.name);
    ModrinthClient modrinth = modrinth_client(app.http_client, app.endpoints);
    fs::path data_dir = app.data_dir;
    // Capturing a reference by copy copies the object it refers to, so `options` and `path` are
    // safe to use after the command returns. `meta` is the copy loaded above: a change to the
    // instance's metadata after this point does not reach the export.
    auto factory = [=](TaskProgressPtr progress) -> TaskBody {
        return [=] { return export_instance_task(progress, dir, meta, options, path, modrinth, data_dir); };
    };
    return Json(spawn_task(ctx, std::move(label), factory));
}

// The names in args() stand in the order of each function's parameters after the context, and are
// the caller's spelling: "projectId" fills `project_id`. The three commands that spawn a task are
// in Group::task, the three that only look are in Group::blocking. A new parameter needs its name
// added here at the same position.
const CommandSpec pack_command_list[] = {
    {"inspect_file", Group::blocking, args("path"), bind(inspect_file_command)},
    {"inspect_import", Group::blocking, args("path"), bind(inspect_import_command)},
    {"import_sources", Group::blocking, args(), bind(import_sources_command)},
    {"export_instance", Group::task, args("id", "options", "path"), bind(export_instance_command)},
    {"import_instance", Group::task, args("from", "launcher", "options"), bind(import_instance_command)},
    {"install_modpack", Group::task, args("projectId", "title"), bind(install_modpack_command)},
};

}  // namespace

CommandTable pack_commands() { return pack_command_list; }

}  // namespace corvanel
