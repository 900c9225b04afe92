#include "app/instant.hpp"

#include <mutex>
#include <optional>

#include "app/runtime.hpp"
#include "app/state.hpp"

namespace corvanel {

void start_instant_warmup(App& app, Runtime& runtime, std::chrono::milliseconds delay) {
    runtime.after(delay, [&app, &runtime] {
        if (!current_settings(app).instant_play) return;
        app.instant_lock.lock_async(runtime, [](AsyncMutex::Guard) {});
    });
}

bool take_warm_game(App& app, Shell& shell, const std::string& id) {
    (void)app;
    (void)shell;
    (void)id;
    return false;
}

void stop_warm_game(App& app) {
    std::optional<WarmGame> taken;
    {
        std::lock_guard lock(app.warm_game_lock);
        taken.swap(app.warm_game);
    }
    // Dropping the handle is all there is to do until the game process and its
    // link are launching's records.
}

}  // namespace corvanel
