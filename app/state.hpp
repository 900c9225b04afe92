// The application state: one per run, shared by every command and task. Each
// member has its own lock, held only for a lookup, a copy or a replacement.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/instant.hpp"
#include "app/runtime.hpp"
#include "core/accounts/keychain.hpp"
#include "core/accounts/store.hpp"
#include "core/game/client_builds.hpp"
#include "core/instances/instance.hpp"
#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/support/error.hpp"
#include "core/support/settings.hpp"

namespace corvanel {

// Records of the game session and of content updates; their modules define them.
struct RunningGame;  // a running game's process, shared with its watcher
struct GameLink;
struct PendingUpdate;

// One entry of Mojang's version list as last fetched.
struct MinecraftVersionEntry {
    std::string id;
    std::string release_time;
};

struct App {
    // Fixed for the run.
    std::filesystem::path data_dir;
    HttpClientPtr http_client;
    Endpoints endpoints = default_endpoints();
    KeychainPtr keychain = secret_service_keychain();  // holds the accounts key

    InstanceMetaLocks instance_meta_locks;  // every load-change-save of corvanel.json

    std::mutex settings_lock;
    Settings settings;
    // Held by every settings writer from its copy through the save to the
    // replacement, so two writers never lose each other's change. Never held
    // across network work; readers take only settings_lock.
    std::mutex settings_write_lock;

    // instance id → its running game
    std::mutex running_lock;
    std::map<std::string, std::shared_ptr<RunningGame>> running;

    std::mutex starting_lock;
    std::set<std::string> starting;

    std::mutex stopped_lock;
    std::set<std::string> stopped;

    std::mutex game_logs_lock;
    std::map<std::string, std::deque<std::string>> game_logs;  // oldest first

    std::mutex update_checks_lock;
    std::map<std::string, std::vector<std::shared_ptr<const PendingUpdate>>> update_checks;

    std::mutex version_cache_lock;
    std::optional<std::vector<MinecraftVersionEntry>> version_cache;

    ClientBuilds client_builds;  // fixed for the run

    std::mutex accounts_lock;
    Store accounts;
    std::uint64_t accounts_generation = 0;  // snapshots taken, under accounts_lock
    // Every save of the store, in turn; the last snapshot written.
    std::mutex accounts_save_lock;
    std::uint64_t accounts_saved_generation = 0;

    std::mutex ipc_links_lock;
    std::map<std::string, std::shared_ptr<GameLink>> ipc_links;

    std::mutex skin_overrides_lock;
    std::map<std::string, SkinOverride> skin_overrides;  // player uuid, no dashes, lower case

    std::mutex warm_game_lock;
    std::optional<WarmGame> warm_game;

    // Serialises stopping and starting the pre-started game.
    AsyncMutex instant_lock;

    std::atomic<bool> main_minimized{false};

    // Main-thread commands whose bodies await (disk, keychain) run on the
    // workers one after another, in the order the calls came.
    AsyncMutex main_order;

    // Fixed for the run: where the program's own files are (or why that is
    // unknown), and the instant the program started.
    Result<std::filesystem::path> resource_dir = tl::unexpected(Error("the resource folder is not known"));
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// A copy of the stored settings.
Settings current_settings(App& app);

// The one way to change the stored settings: under settings_write_lock, copies
// the record, lets `change` edit the copy, saves it, runs `after_save`, then
// replaces the stored record. A failing `change` or save leaves memory and file
// as they were. Returns the new record.
Result<Settings> update_settings(App& app, const std::function<Status(Settings&)>& change,
                                 const std::function<void(const Settings&)>& after_save = {});

}  // namespace corvanel
