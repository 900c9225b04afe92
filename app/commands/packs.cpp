#include "app/commands/packs.hpp"

#include "app/state.hpp"
#include "app/tasks.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "core/net/endpoints.hpp"
#include "core/packs/export.hpp"
#include "core/packs/import_sources.hpp"
#include "core/packs/inspect_file.hpp"

namespace corvanel {

Result<ImportSource> inspect_file_command(CommandContext&, const std::string& path) {
    return inspect_file(path, InspectFileOptions{default_endpoints().curseforge_web_host});
}

Result<ImportSource> inspect_import_command(CommandContext&, const std::string& path) {
    return inspect_import(fs::path(path));
}

Result<std::vector<ImportSource>> import_sources_command(CommandContext&) { return find_import_sources(); }

Async<Result<Json>> export_instance_task(TaskProgressPtr progress, fs::path dir, InstanceMeta meta,
                                         ExportOptions options, std::string path, ModrinthClient modrinth) {
    set_task_step(*progress, "Packing files");
    auto exporting =
        export_instance(std::move(dir), std::move(meta), std::move(options), fs::path(path), std::move(modrinth));
    CO_TRY_AWAIT(auto result, std::move(exporting));
    Json reply = Json::object();
    reply["export"] = CO_TRY(to_json_value(result));
    co_return reply;
}

Result<Json> export_instance_command(CommandContext& ctx, const std::string& id, const ExportOptions& options,
                                     const std::string& path) {
    App& app = ctx.app;
    fs::path dir = instance_dir(app.data_dir, id);
    // An unknown instance is refused before any task starts.
    InstanceMeta meta = TRY(load_instance_meta(dir));
    std::string label = export_task_label(meta.name);
    ModrinthClient modrinth = modrinth_client(app.http_client, app.endpoints);
    auto factory = [=](TaskProgressPtr progress) -> TaskBody {
        return [=] { return export_instance_task(progress, dir, meta, options, path, modrinth); };
    };
    return Json(spawn_task(ctx, std::move(label), factory));
}

namespace {

const CommandSpec pack_command_list[] = {
    {"inspect_file", Group::blocking, args("path"), bind(inspect_file_command)},
    {"inspect_import", Group::blocking, args("path"), bind(inspect_import_command)},
    {"import_sources", Group::blocking, args(), bind(import_sources_command)},
    {"export_instance", Group::task, args("id", "options", "path"), bind(export_instance_command)},
};

}  // namespace

CommandTable pack_commands() { return pack_command_list; }

}  // namespace corvanel
