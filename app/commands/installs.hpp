// The commands that put things into instances as background tasks: a new
// instance from a preset, a modpack file or a mods folder, and a Modrinth
// project added to an instance. Registered in `install_commands()`.
#pragma once

#include <optional>
#include <string>

#include "app/command_plumbing.hpp"
#include "core/instances/content.hpp"

namespace corvanel {

// Starts the "Adding <title>" task; its result is {"instance_id", "skipped"}.
Result<Json> install_project(CommandContext& ctx, const std::string& id, const std::string& project_id,
                             const std::string& title, ContentKind kind, const std::optional<std::string>& version_id);

}  // namespace corvanel
