// The game commands: the Minecraft versions on offer, the Java runtimes on
// disk and their install, and the Fabric loader of an instance. Registered in
// `game_commands()`.
#pragma once

#include <cstdint>

#include "app/command.hpp"

namespace corvanel {

// The offered releases, fetched once per run and kept in `App::version_cache`.
Async<Result<Json>> minecraft_versions(CommandContext& ctx);

// The installed Java runtimes, newest version text first.
Result<Json> java_runtimes(CommandContext& ctx);

// Starts the "Getting Java <major>" task; its result is {"version": …}.
Result<Json> install_java_command(CommandContext& ctx, std::uint32_t major);

CommandTable game_commands();

}  // namespace corvanel
