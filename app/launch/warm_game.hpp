// The record of the pre-started game in the game session (see app/launch/instant.hpp).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace corvanel {

struct RunningGame;

// The pre-started game in GameSessions' slot.
struct WarmGame {
    std::string id;
    // instance_meta_to_json at the warm launch: the instance, the active
    // account, the theme and the record, compared byte for byte at Play.
    std::string meta_json;
    std::shared_ptr<RunningGame> child;  // the same handle its watcher holds
    // 0 while hidden; the Play press once handed over (the watcher's zero).
    std::shared_ptr<std::atomic<std::uint64_t>> shown_ms;
    std::uint64_t warmed_ms = 0;  // when the warm launch's start began
};

}  // namespace corvanel
