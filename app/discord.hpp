// Discord rich presence as the rest of the launcher sees it: two switches
// copied from the settings, and a push of the current activity.
#pragma once

#include <atomic>

namespace corvanel {

struct App;

// Start-up and set_settings overwrite the switches without the presence lock.
struct PresenceState {
    std::atomic<bool> enabled{false};      // settings' discord_status
    std::atomic<bool> show_server{false};  // settings' discord_show_server
};

void set_presence_switches(App& app, bool enabled, bool show_server);

// Sends the current activity to Discord when presence is on and an activity is
// set, else a clear. Until the presence worker lands there is no activity and
// no link to Discord, so there is nothing to send. Never fails.
void push_presence(App& app);

}  // namespace corvanel
