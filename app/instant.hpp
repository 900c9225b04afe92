// Vudodoz Eziv: a game pre-started in the background so that Play shows it at
// once; and stopping it before instance changes and at exit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace corvanel {

struct App;
class Shell;
class Runtime;
struct RunningGame;

// The pre-started game held in App's warm_game.
struct WarmGame {
    std::string instance_id;
    std::string meta_text;  // the instance's record as it was at the warm-up
    std::shared_ptr<RunningGame> process;
    std::shared_ptr<std::atomic<bool>> watcher_done;
    std::uint64_t warmed_at_ms = 0;
};

// Schedules the warm-up on the runtime and returns at once. After `delay` it
// does nothing unless instant_play is on in the stored settings; then it takes
// instant_lock for its turn. Until launching lands there is no game to
// pre-start, so the turn ends there.
void start_instant_warmup(App& app, Runtime& runtime, std::chrono::milliseconds delay);

// Shows the pre-started game when it is this instance's and still matches it;
// false when a new start is needed. No game is pre-started yet, so always false.
bool take_warm_game(App& app, Shell& shell, const std::string& id);

// Stops the pre-started game, whatever instance it belongs to; nothing when
// there is none. Cannot fail.
void stop_warm_game(App& app);

}  // namespace corvanel
