// The application state: one per run, shared by every command and task. Each
// member has its own lock, held only for a lookup, a copy or a replacement.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/support/http.hpp"

namespace corvanel {

// A running game's process, shared with its watcher; the launch sequence defines it.
struct RunningGame;

struct App {
    std::filesystem::path data_dir;
    HttpClientPtr http_client;

    // instance id → its running game
    std::mutex running_lock;
    std::map<std::string, std::shared_ptr<RunningGame>> running;
};

}  // namespace corvanel
