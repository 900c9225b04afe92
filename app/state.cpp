/*
 * Copies shared state out of App, or replaces it, under briefly held locks. A settings change is
 * made on a private copy and saved before memory takes it, so readers never wait for the disk.
 */
#include "app/state.hpp"

namespace corvanel {

Settings current_settings(App& app) {
    std::lock_guard lock(app.settings_lock);
    return app.settings;
}

std::optional<std::vector<VersionListEntry>> cached_version_list(App& app) {
    std::lock_guard lock(app.version_cache_lock);
    return app.version_cache;
}

void cache_version_list(App& app, std::vector<VersionListEntry> releases) {
    std::lock_guard lock(app.version_cache_lock);
    app.version_cache = std::move(releases);
}

Result<Settings> update_settings(App& app, const std::function<Status(Settings&)>& change,
                                 const std::function<void(const Settings&)>& after_save, OnFailedSave on_failed_save) {
    std::lock_guard writer(app.settings_write_lock);
    Settings next = current_settings(app);
    TRY(change(next));
    if (auto saved = save_settings(app.data_dir, next); !saved) {
        if (on_failed_save == OnFailedSave::keep_in_memory) {
            std::lock_guard lock(app.settings_lock);
            app.settings = std::move(next);
        }
        return tl::unexpected(std::move(saved).error());
    }
    // settings_write_lock is still held and memory still has the old record: calling
    // update_settings from here would lock the same mutex twice, and current_settings would return
    // the old values.
    if (after_save) after_save(next);
    {
        std::lock_guard lock(app.settings_lock);
        app.settings = next;
    }
    return next;
}

}  // namespace corvanel
