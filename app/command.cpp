#include "app/command.hpp"

#include "app/instant.hpp"
#include "core/support/text.hpp"

namespace corvanel {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason) {
    return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

std::string missing_key_text(std::string_view command, std::string_view key) {
    return "command " + std::string(command) + " missing required key " + std::string(key);
}

std::string command_not_found_text(std::string_view name) { return "Command " + quoted_value(name) + " not found"; }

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

}  // namespace corvanel
