#include "app/instances.hpp"

#include <algorithm>
#include <mutex>

#include "app/state.hpp"

namespace corvanel {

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
