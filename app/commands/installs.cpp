// The commands that put things into instances as background tasks: a new
// instance from a preset, a modpack file or a mods folder, and a Modrinth
// project added to an instance. Registered in `install_commands()`.
#include <optional>
#include <string>

#include "app/command_tables.hpp"
#include "app/content.hpp"
#include "app/tasks.hpp"
#include "core/client/builds.hpp"
#include "core/content/install.hpp"
#include "core/create/new_instance.hpp"
#include "core/instances/content.hpp"
#include "core/instances/list.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

Async<Result<Json>> create_instance_task(App& app, NewInstance req, NewInstanceSource source, std::uint32_t memory_mb,
                                         ClientBuilds builds, TaskProgressPtr progress) {
    // Shared game files are being laid down: the storage cleaner waits.
    InstallInProgress installing(app);
    NewInstanceRequest request{source, req.name, req.minecraft, {}, {}, memory_mb};
    // A pack brings its own mods; every other instance gets the launcher's
    // client for its version, and the Fabric API it runs on.
    if (auto build = client_build_for(builds, req.minecraft); build && source.kind != NewInstanceKind::mrpack) {
        request.local_jars.push_back(*build);
        request.extra_projects.push_back("fabric-api");
    }
    CreateContext context{app.http_client, app.endpoints, app.data_dir, app.clock};
    CO_TRY_AWAIT(auto created, create_instance(context, std::move(request), progress));
    Json result = Json::object();
    result["instance_id"] = created.meta.id;
    result["report"] = install_report_to_json(created.report);
    co_return result;
}

// Starts the "Creating <name>" task; its result is {"instance_id", "report"}.
Result<Json> create_instance_command(CommandContext& ctx, const NewInstance& req) {
    std::string name(trim_unicode(req.name));
    if (name.empty()) return fail("Give the instance a name.");
    NewInstanceSource source = TRY(new_instance_source(req.preset, req.path));
    if (req.path) TRY(check_path_argument(*req.path));
    App& app = ctx.app;
    std::uint32_t memory_mb = current_settings(app).default_memory_mb;
    ClientBuilds builds = app.client_builds;
    auto factory = [&app, req, source, memory_mb, builds](TaskProgressPtr progress) -> TaskBody {
        return [&app, req, source, memory_mb, builds, progress] {
            return create_instance_task(app, req, source, memory_mb, builds, progress);
        };
    };
    return Json(spawn_task(ctx, create_instance_task_label(req.name), factory));
}

// Starts the "Adding <title>" task; its result is {"instance_id", "skipped"}.
Result<Json> install_project(CommandContext& ctx, const std::string& id, const std::string& project_id,
                             const std::string& title, ContentKind kind, const std::optional<std::string>& version_id) {
    return Json(TRY(start_content_install(ctx, id, project_id, title, version_id, kind)));
}

const CommandSpec install_command_list[] = {
    {"create_instance", Group::task, args("req"), bind(create_instance_command)},
    {"install_project", Group::task, args("id", "projectId", "title", "kind", "versionId"), bind(install_project)},
};

}  // namespace

CommandTable install_commands() { return install_command_list; }

}  // namespace corvanel
