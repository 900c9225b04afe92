// The mods rollback command. Registered in `backup_commands()`.
#pragma once

#include <string>

#include "app/command_plumbing.hpp"

namespace corvanel {

Result<Json> rollback_mods(CommandContext& ctx, const std::string& id, const std::string& backup_id);

}  // namespace corvanel
