// Discord rich presence as the rest of the launcher drives it: the setup hook
// and set_settings copy the two switches and push; the launch starts the
// presence of a game, the game link sets the place, and the watcher clears it
// once the last game has ended. Each change ends in one update to the worker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/presence.hpp"
#include "core/media/presence.hpp"

namespace corvanel {

struct App;

void set_presence_switches(App& app, bool enabled, bool show_server);

// Sends the game's activity when presence is on and a game is set, else a
// clear; under the presence lock, so every update is the state of its moment.
// Never fails and never waits on Discord.
void push_presence(App& app);

// A game has started (or the warm game was shown): "Starting up" with its
// version, from `start_ms` (wall clock); replaces any earlier game.
void start_presence(App& app, const std::string& version, std::uint64_t start_ms);

// Where the player is now, from the game link; nothing changes while no game is set.
void set_presence_place(App& app, std::string_view where, const std::optional<std::string>& server);

// The last running game has ended.
void clear_presence_game(App& app);

// A sending end of the worker's channel; the first call starts the worker.
PresenceSender presence_sender(App& app);

// The exit: the worker ends and is joined; later updates are dropped.
void stop_presence(App& app);

}  // namespace corvanel
