#include "app/discord.hpp"

#include "app/state.hpp"

namespace corvanel {

void set_presence_switches(App& app, bool enabled, bool show_server) {
    app.presence.enabled.store(enabled, std::memory_order_relaxed);
    app.presence.show_server.store(show_server, std::memory_order_relaxed);
}

PresenceSender presence_sender(App& app) {
    PresenceState& presence = app.presence;
    std::lock_guard guard(presence.sender_lock);
    if (!presence.worker) {
        PresenceOptions options = presence.options;
        options.web_base = app.endpoints.web_base;
        presence.worker.emplace(std::move(options));
    }
    return presence.worker->sender();
}

void stop_presence(App& app) {
    PresenceState& presence = app.presence;
    std::lock_guard guard(presence.sender_lock);
    if (presence.worker) presence.worker->stop();
}

void push_presence(App& app) {
    PresenceState& presence = app.presence;
    std::lock_guard guard(presence.lock);
    PresenceUpdate update;
    if (presence.game && presence.enabled.load(std::memory_order_relaxed))
        update = presence_activity(*presence.game, app.endpoints.web_base);
    presence_sender(app).send(std::move(update));
}

void start_presence(App& app, const std::string& version, std::uint64_t start_ms) {
    {
        std::lock_guard guard(app.presence.lock);
        app.presence.game = PresenceGame{"Starting up", "Corvanel Client · Minecraft " + version, start_ms};
    }
    push_presence(app);
}

void set_presence_place(App& app, std::string_view where, const std::optional<std::string>& server) {
    std::string details =
        presence_place_details(where, server, app.presence.show_server.load(std::memory_order_relaxed));
    {
        std::lock_guard guard(app.presence.lock);
        if (app.presence.game) app.presence.game->details = std::move(details);
    }
    push_presence(app);
}

void clear_presence_game(App& app) {
    {
        std::lock_guard guard(app.presence.lock);
        app.presence.game.reset();
    }
    push_presence(app);
}

}  // namespace corvanel
