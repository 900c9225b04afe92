// The game commands: the Minecraft versions on offer, the Java runtimes on
// disk and their install, the Fabric loader of an instance and its repair. Registered in
// `game_commands()`.
#pragma once

#include <string_view>

namespace corvanel {

// The form of a loader version: ASCII letters, digits, ".", "+", "-" and "_".
bool is_fabric_loader_version(std::string_view version);

}  // namespace corvanel
