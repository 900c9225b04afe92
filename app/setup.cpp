#include "app/setup.hpp"

#include <unistd.h>

#include <atomic>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <utility>

#include "app/accounts.hpp"
#include "app/discord.hpp"
#include "app/launch/instant.hpp"
#include "app/launch/launch.hpp"
#include "app/link/link.hpp"
#include "app/resources.hpp"
#include "app/update/install.hpp"
#include "core/instances/list.hpp"
#include "core/net/endpoints.hpp"
#include "core/packs/import.hpp"
#include "core/packs/modpack_install.hpp"
#include "core/support/files.hpp"
#include "core/support/paths.hpp"
#include "core/support/system.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<Clock::rep> started_at{Clock::now().time_since_epoch().count()};

constexpr std::uint64_t six_hours_ms = 21'600'000;

struct LoadedSettings {
    Settings settings;
    bool may_overwrite = true;  // false when the file on disk could not be kept aside
};

// A file that exists but does not parse is kept as settings.json.bad, so the
// defaults saved next never wipe a player's settings over one typo. If it
// cannot be kept aside, the file is left alone.
LoadedSettings load_settings(const std::filesystem::path& data_dir) {
    auto bytes = read_file(data_dir / settings_file_name);
    if (!bytes) return {default_settings()};
    if (auto parsed = parse_settings(*bytes)) return {std::move(*parsed)};
    bool kept = bool(write_file_atomic(data_dir / bad_settings_file_name, *bytes));
    return {default_settings(), kept};
}

// An update server reached over plain HTTP could hand out any program.
void apply_update_server_rule(Settings& settings) {
    if (!settings.update_repo.empty() && !starts_with(settings.update_repo, "https://")) settings.update_repo.clear();
}

// The first-start memory test: at least 15 GiB.
bool enough_memory_for_instant_play(std::uint64_t total_bytes) {
    float gib = static_cast<float>(total_bytes) * (1.0f / 1073741824.0f);
    return gib >= 15.0f;
}

// Returns whether the record changed and must be saved.
bool apply_first_start_rule(Settings& settings, std::uint64_t total_memory) {
    if (settings.instant_play_checked) return false;
    settings.instant_play_checked = true;
    settings.instant_play = settings.instant_play || enough_memory_for_instant_play(total_memory);
    return true;
}

// The built-in services, unless the program runs under automation with an
// overrides file: the window tests point it at their loopback services.
Result<Endpoints> run_endpoints(const EnvLookup& env) {
    auto automation = env("CORVANEL_AUTOMATION");
    auto file = env("CORVANEL_TEST_ENDPOINTS");
    if (automation != "1" || !file || file->empty()) return default_endpoints();
    auto text = TRY(read_file(*file).map_error(context("read the endpoint overrides")));
    return endpoints_with_overrides(default_endpoints(), text);
}

// Under automation the window checks may add their test CA, so downloads from
// their loopback HTTPS services are trusted.
void apply_test_ca(HttpClientOptions& options, const EnvLookup& env) {
    auto ca = env("CORVANEL_TEST_CA_FILE");
    if (env("CORVANEL_AUTOMATION") == "1" && ca && !ca->empty()) options.ca_file = *ca;
}

// An instance folder is reserved by making it, and a kill before anything
// went in (an import's mark included) leaves it empty: no instance, yet the
// storage cleaner would wait for its install for ever. Only empty folders go,
// before this run has reserved any (the program runs once per session).
void remove_empty_instance_folders(const std::filesystem::path& data_dir) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(data_dir / "instances", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (std::filesystem::is_directory(it->symlink_status(type_ec))) ::rmdir(it->path().c_str());
    }
}

// The AppImage is replaced by a temporary beside it, wherever the player keeps it.
void remove_stale_update_temps() {
    InstallTarget target = detect_install_target();
    if (target.kind != InstallKind::appimage) return;
    std::error_code ec;
    std::filesystem::path file = target.path;
    if (std::filesystem::is_symlink(file, ec)) {
        file = std::filesystem::canonical(file, ec);
        if (ec) return;
    }
    remove_stale_temps_beside(file);
}

// Work that a crash, a kill or a power cut stopped leaves its temporaries:
// saves beside the records, downloads beside the files they make (game files,
// Java, anything inside an instance, the caches), copies into instances,
// imports their unpacked packs and their half-filled instance folders,
// modpack installs their downloaded packs,
// exports theirs beside the chosen file (found through the journal), the
// update its new AppImage, game links their sockets. Only names this program
// gives, of processes that are gone, are removed.
void remove_stale_temporaries(const std::filesystem::path& data_dir) {
    remove_empty_instance_folders(data_dir);
    remove_abandoned_imports(data_dir);
    remove_journaled_temps(data_dir);
    remove_modpack_cache_files(data_dir);
    remove_stale_replace_temps(data_dir);
    remove_stale_replace_temps(data_dir / "skins");
    remove_stale_replace_temps(data_dir / "cache");
    for (const char* folder : {"studio", "brand"}) remove_stale_temps_below(data_dir / "cache" / folder);
    for (const char* folder : {"instances", "libraries", "assets", "versions", "runtimes", "synced"})
        remove_stale_temps_below(data_dir / folder);
    remove_stale_update_temps();
    remove_stale_link_sockets();
}

void allow_asset_dirs(Shell& shell, const std::filesystem::path& data_dir) {
    // Accounts, settings and caches stay closed even to a music folder above them.
    shell.withhold_asset_dir(data_dir);
    shell.allow_asset_dir(data_dir / "instances");
    shell.allow_asset_dir(data_dir / "skins");
}

Result<std::shared_ptr<App>> build_app(Shell& shell, Runtime* runtime, const SetupOptions& options) {
    auto data_dir = launcher_data_dir();
    TRY(create_dirs(data_dir));
    // Before anything in the folder is read or swept.
    auto data_lock = TRY(lock_folder(data_dir));
    auto endpoints = TRY(run_endpoints(process_env));
    // CORVANEL_ONLINE names another online service for the whole run.
    if (auto online = process_env("CORVANEL_ONLINE"); online && !online->empty())
        endpoints.online_base = online_base_url(process_env);

    auto [settings, may_overwrite] = load_settings(data_dir);
    apply_update_server_rule(settings);
    auto memory = options.total_memory ? options.total_memory() : total_memory_bytes();
    if (apply_first_start_rule(settings, memory) && may_overwrite) (void)save_settings(data_dir, settings);

    auto resources = options.find_resources ? options.find_resources() : resource_dir();
    ClientBuilds builds;
    if (resources) builds = scan_client_builds(*resources / "resources" / "client");

    allow_asset_dirs(shell, data_dir);

    // Off the start-up path when there is a pool for it; nothing waits for it.
    if (runtime)
        asio::post(runtime->blocking(), [data_dir] { remove_stale_temporaries(data_dir); });
    else
        remove_stale_temporaries(data_dir);

    auto keychain = options.keychain ? options.keychain : secret_service_keychain();
    Store accounts = load_accounts(data_dir, *keychain);
    bool refresh = token_refresh_needed(accounts, now_ms());

    auto http_options = default_http_options();
    apply_test_ca(http_options, process_env);
    if (runtime) http_options.blocking_pool = &runtime->blocking();  // downloads' disk work
    auto http_client = TRY(build_http_client(http_options));  // its error already reads "cannot build HTTP client"

    auto app = std::make_shared<App>();
    app->data_dir = std::move(data_dir);
    app->data_lock = std::move(data_lock);
    app->http_client = std::move(http_client);
    app->endpoints = std::move(endpoints);
    app->settings = std::move(settings);
    app->client_builds = std::move(builds);
    app->keychain = std::move(keychain);
    app->accounts = std::move(accounts);
    app->resource_dir = std::move(resources);
    app->started = options.started;
    set_presence_switches(*app, app->settings.discord_status, app->settings.discord_show_server);
    push_presence(*app);

    if (runtime) {
        start_instant_warmup({*app, shell, *runtime}, options.warmup_delay);
        // Nobody waits for the refresh; its outcome reaches the player through the store.
        if (refresh) asio::co_spawn(runtime->workers(), refresh_stored_account_task(app), asio::detached);
    }
    return app;
}

}  // namespace

Clock::time_point process_start_instant() { return Clock::time_point(Clock::duration(started_at.load())); }

void set_process_start_instant(Clock::time_point started) { started_at = started.time_since_epoch().count(); }

bool token_refresh_needed(const Store& store, std::uint64_t now) {
    if (!store.active) return false;
    for (const auto& account : store.accounts)
        if (account.uuid == *store.active) return account.mc_expires_ms <= now + six_hours_ms;
    return false;
}

Result<std::shared_ptr<App>> setup_app(Shell& shell, Runtime& runtime, const SetupOptions& options) {
    return build_app(shell, &runtime, options);
}

Result<std::shared_ptr<App>> setup_app(Shell& shell) { return build_app(shell, nullptr, SetupOptions{}); }

void on_app_exit(App& app) {
    // A launch under way is cancelled: no game starts from here on, and one
    // whose process started but has no watcher yet is put down.
    stop_launches(app);
    stop_warm_game(app);
    // The games go on, but their watchers end here, before the state they use
    // goes; each lets go of its game's link as it ends.
    app.watchers.stop_all();
    // The links' accept loops end on the runtime, which stops after this.
    close_all_game_links(app);
    // The presence worker's network wait ends before the program's own exit does.
    stop_presence(app);
}

void drop_lock_waiters(App& app) {
    app.instant_lock.drop_waiters();
    app.main_order.drop_waiters();
}

}  // namespace corvanel
