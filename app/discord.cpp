#include "app/discord.hpp"

namespace corvanel {

PresenceState& presence_state() {
    static PresenceState state;
    return state;
}

void set_presence_switches(bool enabled, bool show_server) {
    presence_state().enabled = enabled;
    presence_state().show_server = show_server;
}

void push_presence() {}

}  // namespace corvanel
