// The server and world commands: what the player can jump into, a server's
// status, and starting the game straight into a server or a world.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_plumbing.hpp"

namespace corvanel {

// Starts the instance's game as Play does, with these game arguments after
// all others; the reply is the launch's.
using LaunchWithGameArgs = Async<Status> (*)(CommandContext& ctx, std::string id,
                                             std::vector<std::string> extra_game_args);

// play_into with the launch it hands the quick-play arguments to.
Async<Result<Json>> play_into_with(CommandContext& ctx, std::string id, std::optional<std::string> server,
                                   std::optional<std::string> world, LaunchWithGameArgs launch);

}  // namespace corvanel
