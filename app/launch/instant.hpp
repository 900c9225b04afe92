// Vudodoz Eziv: one game pre-started hidden in the background, so that Play on
// its instance shows a game that has already loaded; and stopping it whenever
// it could have gone stale (instance changes, settings, updates, exit).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "app/command_plumbing.hpp"
#include "app/launch/warm_game.hpp"

namespace corvanel {

struct App;
class Shell;

// The file whose appearance tells the hidden game to show itself.
inline constexpr const char* instant_file = ".corvanel-instant";
// A warm game this old (6 h) is stopped rather than shown.
inline constexpr std::uint64_t warm_game_max_age_ms = 21'600'000;

inline constexpr std::chrono::milliseconds warmup_after_instant_warm{1500};
inline constexpr std::chrono::milliseconds warmup_after_game_exit{3000};

// Spawns the warm-up on the runtime, detached, and returns at once. After
// `delay`, and only with instant_play on, it pre-starts the instance most
// likely to be played next: the newest played one with the client mod on.
// Under instant_lock for the whole warm launch; nothing while any game is
// running, starting or already warm. Failures only reach stderr.
void start_instant_warmup(CommandContext ctx, std::chrono::milliseconds delay);

// The warm launch of one chosen instance: marks its start like a launch (and refuses when it is starting or running),
// runs the hidden session and lets go of the guard only when it took it.
Async<Status> warm_launch(CommandContext ctx, std::string id);

// At Play, under instant_lock: shows the warm game when it is this instance's,
// unchanged (record, account, theme), alive and under 6 h old; it is then an
// ordinary running game. Otherwise the warm game is stopped and false asks for
// a normal launch.
bool take_warm_game(App& app, Shell& shell, const std::string& id);

// Kills the pre-started game of whatever instance and drops its game link;
// nothing when there is none. Cannot fail.
void stop_warm_game(App& app);

// The commands: stop the warm game (under instant_lock), and ask for a warm-up.
Async<Result<Json>> instant_cool(CommandContext& ctx);
Result<Json> instant_warm(CommandContext& ctx);

}  // namespace corvanel
