// The application state: one per run, shared by every command and task. Each
// member has its own lock, held only for a lookup, a copy or a replacement.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/launch/game_sessions.hpp"
#include "app/launch/game_watchers.hpp"
#include "app/launch/launch_gate.hpp"
#include "app/presence.hpp"
#include "app/restart_plan.hpp"
#include "app/runtime.hpp"
#include "core/accounts/keychain.hpp"
#include "core/accounts/store.hpp"
#include "core/client/builds.hpp"
#include "core/game/version_list.hpp"
#include "core/instances/instance.hpp"
#include "core/media/player.hpp"
#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/online/skins.hpp"
#include "core/support/error.hpp"
#include "core/support/folder_lock.hpp"
#include "core/support/paths.hpp"
#include "core/support/settings.hpp"

namespace corvanel {

// Records of content updates; their module defines them.
struct PendingUpdate;

// A thread pool made at its first use, for work that few runs ever need.
class LazyThreadPool {
public:
    explicit LazyThreadPool(std::size_t threads) : threads_(threads) {}
    asio::thread_pool& get() {
        std::call_once(made_, [this] { pool_ = std::make_unique<asio::thread_pool>(threads_); });
        return *pool_;
    }

private:
    std::size_t threads_;
    std::once_flag made_;
    std::unique_ptr<asio::thread_pool> pool_;
};

struct SignInWait;

struct App {
    // Fixed for the run.
    std::filesystem::path data_dir;
    FolderLock data_lock;  // taken at start: one launcher per data folder
    HttpClientPtr http_client;
    Endpoints endpoints = default_endpoints();         // tests point them at loopback servers
    KeychainPtr keychain = secret_service_keychain();  // holds the accounts key
    WallClock clock = now_ms;                          // tests fix the time
    EnvLookup env = process_env;                       // tests give a table (CORVANEL_ONLINE)

    InstanceMetaLocks instance_meta_locks;  // every load-change-save of corvanel.json

    std::mutex settings_lock;
    Settings settings;
    // Held by every settings writer from its copy through the save to the
    // replacement, so two writers never lose each other's change. Never held
    // across network work; readers take only settings_lock.
    std::mutex settings_write_lock;

    // The games starting and running, their logs, the pre-started game and
    // the game links.
    GameSessions games;

    // Games between the start of their process and their watcher; the exit closes it.
    LaunchGate launch_gate;

    // Install tasks laying down shared game files (game versions, Java,
    // instance creation, repair) hold an InstallInProgress; the storage
    // cleaner refuses while any runs, since what they lay down looks unused.
    std::atomic<std::uint32_t> installs_running{0};

    std::mutex update_checks_lock;
    std::map<std::string, std::vector<std::shared_ptr<const PendingUpdate>>> update_checks;

    // Instances whose mods a rollback or an update run is changing now.
    std::mutex mods_changes_lock;
    std::set<std::string> mods_changes;

    std::mutex version_cache_lock;
    std::optional<std::vector<VersionListEntry>> version_cache;  // the offered releases, once fetched

    ClientBuilds client_builds;  // fixed for the run

    // The sign-in that waits for the player in the browser, while one does:
    // cancel_sign_in ends that wait (app/accounts.hpp).
    std::mutex sign_in_lock;
    std::shared_ptr<SignInWait> sign_in_wait;

    std::mutex accounts_lock;
    Store accounts;
    std::uint64_t accounts_generation = 0;  // snapshots taken, under accounts_lock
    // Every save of the store, in turn; the last snapshot written.
    std::mutex accounts_save_lock;
    std::uint64_t accounts_saved_generation = 0;

    std::mutex skin_overrides_lock;
    std::map<std::string, SkinOverride> skin_overrides;  // player uuid, no dashes, lower case

    // Serialises stopping and starting the pre-started game.
    AsyncMutex instant_lock;

    std::atomic<bool> main_minimized{false};

    // Friends' skin addresses, for the whole run.
    SkinCachePtr friend_skins = std::make_shared<SkinCache>();

    // Discord rich presence: the switches, the game shown, the worker's channel.
    PresenceState presence;

    // What the interface's music player last reported, for the game.
    PlayerStore music_player;

    // The installed update, started once the main loop has ended: the exit path
    // hands it to the shell (stop_backend).
    std::mutex restart_lock;
    std::optional<RestartPlan> restart_after_exit;
    // Server pings wait on blocking sockets for up to 3 s a step; they get
    // threads of their own, so silent servers never hold the blocking pool.
    LazyThreadPool ping_pool{64};

    // Main-thread commands whose bodies await (disk, keychain) run on the
    // workers one after another, in the order the calls came.
    AsyncMutex main_order;

    // Fixed for the run: where the program's own files are (or why that is
    // unknown), and the instant the program started.
    Result<std::filesystem::path> resource_dir = tl::unexpected(Error("the resource folder is not known"));
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();

    // The game watchers' threads. Last, so that an App going away stops and
    // joins them before any member they use goes.
    GameWatchers watchers;
};

// Marks an install task for its whole run (see App::installs_running).
class InstallInProgress {
public:
    explicit InstallInProgress(App& app) : app_(app) { app_.installs_running.fetch_add(1); }
    ~InstallInProgress() { app_.installs_running.fetch_sub(1); }
    InstallInProgress(const InstallInProgress&) = delete;
    InstallInProgress& operator=(const InstallInProgress&) = delete;

private:
    App& app_;
};

// A copy of the stored settings.
Settings current_settings(App& app);

// The offered releases as fetched once in this run; none before.
std::optional<std::vector<VersionListEntry>> cached_version_list(App& app);
void cache_version_list(App& app, std::vector<VersionListEntry> releases);

// What a failed save does to the change in memory.
enum class OnFailedSave {
    roll_back,       // memory keeps the old record
    keep_in_memory,  // memory takes the change; the next successful save writes it
};

// The one way to change the stored settings: under settings_write_lock, copies
// the record, lets `change` edit the copy, saves it, runs `after_save`, then
// replaces the stored record. A failing `change` leaves memory and file as they
// were, and so does a failed save unless `on_failed_save` keeps the change in
// memory. Returns the new record.
Result<Settings> update_settings(App& app, const std::function<Status(Settings&)>& change,
                                 const std::function<void(const Settings&)>& after_save = {},
                                 OnFailedSave on_failed_save = OnFailedSave::roll_back);

}  // namespace corvanel
