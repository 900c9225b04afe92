#include "app/discord.hpp"

#include "app/state.hpp"

namespace corvanel {

void set_presence_switches(App& app, bool enabled, bool show_server) {
    app.presence.enabled = enabled;
    app.presence.show_server = show_server;
}

void push_presence(App&) {}

}  // namespace corvanel
