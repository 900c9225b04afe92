// The setup hook: builds the App state at start-up, before the first command
// is answered; and the exit path.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "app/runtime.hpp"
#include "app/shell.hpp"
#include "app/state.hpp"
#include "core/support/error.hpp"

namespace corvanel {

// The instant the program started: taken while the program loads, or the one
// main records first thing with set_process_start_instant.
std::chrono::steady_clock::time_point process_start_instant();
void set_process_start_instant(std::chrono::steady_clock::time_point started);

// What start-up takes from the machine, so tests can choose it.
struct SetupOptions {
    std::chrono::steady_clock::time_point started = process_start_instant();
    std::chrono::milliseconds warmup_delay{4000};
    std::function<std::uint64_t()> total_memory;                    // default: total_memory_bytes
    std::function<Result<std::filesystem::path>()> find_resources;  // default: resource_dir
    KeychainPtr keychain;                                           // default: the Secret Service
};

// Fails only when the data folder cannot be made or the HTTP client cannot be
// built. The warm-up, the account refresh and the removal of what killed or
// interrupted work left (temporaries, unpacked imports, empty instance
// folders, dead links' sockets) are scheduled on `runtime`.
Result<std::shared_ptr<App>> setup_app(Shell& shell, Runtime& runtime, const SetupOptions& options = {});
// The same without a runtime to schedule on: neither the warm-up nor the
// account refresh is started, and the temporaries are removed at once.
Result<std::shared_ptr<App>> setup_app(Shell& shell);

// The active account's Minecraft token runs out within six hours of `now_ms`.
bool token_refresh_needed(const Store& store, std::uint64_t now_ms);

// The exit path: cancels the launches under way, stops the pre-started game,
// then every game watcher (waiting for each), closes every game link and stops
// the presence worker. Games the player started keep running.
void on_app_exit(App& app);

// After the runtime has stopped: the coroutines waiting for one of the App's
// asynchronous locks go (they would never resume).
void drop_lock_waiters(App& app);

}  // namespace corvanel
