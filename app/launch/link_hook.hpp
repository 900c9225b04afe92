// The game link of one launch: the socket the in-game client talks back to the
// launcher on. Opened only for a game that runs the client mod; the game finds
// it through two environment variables.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/command_plumbing.hpp"

namespace corvanel {

struct GameLink;

struct LaunchLink {
    std::shared_ptr<GameLink> link;                        // none when it could not be opened
    std::vector<std::pair<std::string, std::string>> env;  // CORVANEL_IPC_PIPE, CORVANEL_IPC_SECRET
};

// Opens the link and records it in the game session (GameSessions) under the id (an older one
// there is closed). A link that cannot be opened costs a line on stderr and
// nothing else: the game starts without it.
LaunchLink open_launch_link(CommandContext ctx, const std::string& id);

// Removes the id's link from the game session (GameSessions) while it is still `link`, and
// closes it (dropping the last handle stops it and removes its socket).
void close_launch_link(App& app, const std::string& id, const std::shared_ptr<GameLink>& link);

}  // namespace corvanel
