// What App keeps of Discord rich presence: the switches, the game shown and the
// worker's channel. app/discord.hpp drives it.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>

#include "core/media/presence.hpp"

namespace corvanel {

struct PresenceState {
    // Copies of the settings' discord_status and discord_show_server, written
    // and read without the presence lock.
    std::atomic<bool> enabled{true};
    std::atomic<bool> show_server{true};

    // Read once, when the first push starts the worker (its web site is
    // App::endpoints' web_base); tests set their own.
    PresenceOptions options = default_presence_options();

    std::mutex lock;  // the presence lock, around `game`
    std::optional<PresenceGame> game;

    // Taken inside the presence lock, never the other way round.
    std::mutex sender_lock;
    std::optional<PresenceWorker> worker;
};

}  // namespace corvanel
