#include "app/content.hpp"

#include <mutex>

#include "app/command_plumbing.hpp"
#include "app/launch/instance_guard.hpp"
#include "app/tasks.hpp"
#include "core/content/install.hpp"
#include "core/instances/list.hpp"

namespace corvanel {

ModrinthClient app_modrinth(App& app) { return modrinth_client(app.http_client, app.endpoints); }

Result<std::string> start_content_install(CommandContext& ctx, const std::string& id, const std::string& project_id,
                                          const std::string& title, const std::optional<std::string>& version_id,
                                          ContentKind kind) {
    App& app = ctx.app;
    TRY(ensure_instance_closed(app, id, "adding content"));
    fs::path dir = instance_dir(app.data_dir, id);
    ModrinthClient modrinth = app_modrinth(app);
    auto factory = [&app, dir, modrinth, project_id, version_id, kind](TaskProgressPtr progress) -> TaskBody {
        return [&app, dir, modrinth, project_id, version_id, kind, progress] {
            return install_project_task(app.instance_meta_locks, dir, modrinth, project_id, version_id, kind, progress);
        };
    };
    return spawn_task(ctx, adding_task_label(title), factory);
}

std::vector<PendingUpdate> stored_update_checks(App& app, const std::string& id) {
    std::vector<PendingUpdate> out;
    std::lock_guard guard(app.update_checks_lock);
    if (auto stored = app.update_checks.find(id); stored != app.update_checks.end())
        for (const auto& update : stored->second) out.push_back(*update);
    return out;
}

void store_update_checks(App& app, const std::string& id, std::vector<PendingUpdate> found) {
    std::vector<std::shared_ptr<const PendingUpdate>> kept;
    for (auto& update : found) kept.push_back(std::make_shared<const PendingUpdate>(std::move(update)));
    std::lock_guard guard(app.update_checks_lock);
    app.update_checks[id] = std::move(kept);
}

void forget_update_checks(App& app, const std::string& id) {
    std::lock_guard guard(app.update_checks_lock);
    app.update_checks.erase(id);
}

ModsChangeGuard::~ModsChangeGuard() {
    if (!app_) return;
    std::lock_guard guard(app_->mods_changes_lock);
    app_->mods_changes.erase(id_);
}

Result<ModsChangeGuard> begin_mods_change(App& app, const std::string& id) {
    std::lock_guard guard(app.mods_changes_lock);
    if (!app.mods_changes.insert(id).second) return fail(std::string(mods_change_busy_text));
    return ModsChangeGuard(app, id);
}

}  // namespace corvanel
