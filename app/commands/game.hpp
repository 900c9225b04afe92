// The game commands: the Minecraft versions on offer, the Java runtimes on
// disk and their install, the Fabric loader of an instance and its repair. Registered in
// `game_commands()`.
#pragma once

#include <string>
#include <string_view>

#include "app/command_plumbing.hpp"

namespace corvanel {

// The offered releases, fetched once per run and kept in `App::version_cache`.
Async<Result<Json>> minecraft_versions(CommandContext& ctx);

// The installed Java runtimes, newest version text first.
Result<Json> java_runtimes(CommandContext& ctx);

// The loader versions the Fabric meta service offers for the instance's Minecraft version.
Async<Result<Json>> fabric_versions(CommandContext& ctx, std::string id);

// Starts the "Switching to Fabric Loader <version>" task, which installs that
// loader and records it; refused while the instance's game starts or runs.
Result<Json> set_fabric_loader(CommandContext& ctx, const std::string& id, const std::string& version);

// Starts the "Repairing <name>" task, whose result is {"files", "broken_mods"};
// refused with "Close the game first." while the game starts or runs.
Async<Result<Json>> repair_instance(CommandContext& ctx, std::string id);

// The form of a loader version: ASCII letters, digits, ".", "+", "-" and "_".
bool is_fabric_loader_version(std::string_view version);

}  // namespace corvanel
