#include "app/instances.hpp"

#include <algorithm>
#include <mutex>

#include "app/instant.hpp"
#include "app/state.hpp"

namespace corvanel {

Status ensure_instance_closed(App& app, const std::string& id, std::string_view activity) {
    bool running = false;
    {
        std::lock_guard guard(app.running_lock);
        running = app.running.contains(id);
    }
    if (running) return fail("Close the game before " + std::string(activity) + ".");
    // Not under the lock: stopping a game takes time.
    stop_warm_game(app);
    return {};
}

std::string instance_meta_to_json(App& app, const std::string& id, const InstanceMeta& meta) {
    std::string uuid;
    {
        std::lock_guard guard(app.accounts_lock);
        const auto& store = app.accounts;
        if (store.active) {
            bool known = std::any_of(store.accounts.begin(), store.accounts.end(),
                                     [&](const Account& a) { return a.uuid == *store.active; });
            if (known) uuid = *store.active;
        }
    }
    std::string theme;
    {
        std::lock_guard guard(app.settings_lock);
        theme = app.settings.theme;
    }
    return instance_meta_to_json(id, uuid, theme, meta);
}

}  // namespace corvanel
