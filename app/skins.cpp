/*
 * Builds map keys from account ids and writes the per-account skin notes held in App. The key is
 * made before skin_overrides_lock is taken, so the lock covers just the lookup of an earlier file
 * and the replacement of the note.
 */
#include "app/skins.hpp"

#include <mutex>
#include <utility>

#include "app/state.hpp"

namespace corvanel {

std::string skin_override_key(std::string_view uuid) {
    std::string key;
    key.reserve(uuid.size());
    for (char c : uuid) {
        if (c == '-') continue;
        // Bytes outside A-Z pass unchanged: "AB-c1" becomes "abc1".
        key.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return key;
}

void set_skin_override(App& app, std::string_view uuid, std::optional<std::filesystem::path> file,
                       std::optional<std::string> variant, bool reset) {
    std::string key = skin_override_key(uuid);
    std::lock_guard guard(app.skin_overrides_lock);
    if (reset) {
        file.reset();
    } else if (!file) {
        if (auto earlier = app.skin_overrides.find(key); earlier != app.skin_overrides.end())
            file = earlier->second.file;
    }
    app.skin_overrides.insert_or_assign(
        std::move(key),
        SkinOverride{.file = std::move(file), .variant = std::move(variant), .rev = app.clock(), .reset = reset});
}

}  // namespace corvanel
