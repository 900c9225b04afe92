// Vudodoz Eziv: a game pre-started in the background so that Play shows it at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace corvanel {

struct App;
struct GameProcess;

// The pre-started game held in App's warm_game.
struct WarmGame {
    std::string instance_id;
    std::string meta_text;  // the instance's record as it was at the warm-up
    std::shared_ptr<GameProcess> process;
    std::shared_ptr<std::atomic<bool>> watcher_done;
    std::uint64_t warmed_at_ms = 0;
};

// Schedules the warm-up and returns at once. After `delay` the warm-up does
// nothing unless instant_play is on in the stored settings; until launching
// lands there is no game to pre-start, so it ends there.
void start_instant_warmup(App& app, std::chrono::milliseconds delay);

// Stops the pre-started game, if one is held. Never fails.
void stop_warm_game(App& app);

}  // namespace corvanel
