// The mods rollback command. Registered in `backup_commands()`.
#include <string>

#include "app/command_tables.hpp"
#include "app/content.hpp"
#include "app/launch/instance_guard.hpp"
#include "core/content/mods_backups.hpp"
#include "core/instances/list.hpp"

namespace corvanel {
namespace {

Result<Json> rollback_mods(CommandContext& ctx, const std::string& id, const std::string& backup_id) {
    App& app = ctx.app;
    TRY(ensure_instance_closed(app, id, "rolling back mods"));
    // The guard lives until the function returns, so it covers the whole rollback and is released
    // on failure too.
    auto change = TRY(begin_mods_change(app, id));
    // The stored findings describe the jars from before the rollback. They are dropped first, so
    // they are gone even if the rollback then fails.
    forget_update_checks(app, id);
    auto made = TRY(rollback_mods_backup(app.instance_meta_locks, instance_dir(app.data_dir, id), backup_id));
    return mods_backup_reply(made);
}

const CommandSpec backup_command_list[] = {
    {"rollback_mods", Group::blocking, args("id", "backupId"), bind(rollback_mods)},
};

}  // namespace

CommandTable backup_commands() { return backup_command_list; }

}  // namespace corvanel
