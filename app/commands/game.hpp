// The game commands: the Minecraft versions on offer, the Java runtimes on
// disk and their install, and the Fabric loader of an instance. Registered in
// `game_commands()`.
#pragma once

#include "app/command.hpp"

namespace corvanel {

// The offered releases, fetched once per run and kept in `App::version_cache`.
Async<Result<Json>> minecraft_versions(CommandContext& ctx);

CommandTable game_commands();

}  // namespace corvanel
