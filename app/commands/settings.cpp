#include "app/commands/settings.hpp"

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "app/command_tables.hpp"
#include "app/discord.hpp"
#include "app/launch/instant.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::size_t terms_max_chars = 64;
constexpr const char* https_update_server_message = "The update server must be an https:// address.";

bool is_known_theme(std::string_view theme) {
    return theme == "system" || theme == "dark" || theme == "oled" || theme == "light";
}

std::string first_chars(std::string_view text, std::size_t count) {
    return std::string(truncate_code_points(to_valid_utf8(text), count));
}

}  // namespace

Result<Settings> normalise_settings(Settings s) {
    if (s.default_memory_mb <= 1024) s.default_memory_mb = 1024;
    if (s.default_memory_mb >= 32768) s.default_memory_mb = 32768;
    if (!is_known_theme(s.theme)) s.theme = "system";

    std::string valid_repo = to_valid_utf8(s.update_repo);
    std::string_view repo = trim_unicode(valid_repo);
    while (!repo.empty() && repo.back() == '/') repo.remove_suffix(1);
    if (!repo.empty() && !starts_with(repo, "https://")) return fail(https_update_server_message);
    s.update_repo = std::string(repo);

    if (s.update_channel != "beta") s.update_channel = "stable";
    s.accepted_terms = first_chars(s.accepted_terms, terms_max_chars);
    s.instant_play_checked = true;
    return s;
}

namespace {

// Every key of the stored record.
Result<Json> get_settings(CommandContext& ctx) { return to_json_value(current_settings(ctx.app)); }

// Stores `requested` normalised, keeping the stored music folders and Spotify
// links; saves before it stores, so a failed save changes nothing.
Async<Result<Json>> set_settings(CommandContext& ctx, Settings settings) {
    App& app = ctx.app;
    Settings next = CO_TRY(normalise_settings(std::move(settings)));
    auto change = [&](Settings& stored) -> Status {
        // The lists have commands of their own; a whole-record write never replaces them.
        next.music_folders = std::move(stored.music_folders);
        next.spotify_links = std::move(stored.spotify_links);
        stored = std::move(next);
        return {};
    };
    auto push = [&app](const Settings& saved) {
        set_presence_switches(app, saved.discord_status, saved.discord_show_server);
        push_presence(app);
    };
    Settings saved = CO_TRY(update_settings(app, change, push));

    if (saved.instant_play) {
        start_instant_warmup(ctx, std::chrono::milliseconds(500));
    } else {
        // Awaited, never waited for: a warm start may hold the lock for seconds.
        auto taking = app.instant_lock.acquire();
        auto turn = co_await std::move(taking);
        stop_warm_game(app);
    }
    co_return Json(nullptr);
}

// Records the accepted terms' version (its first 64 characters).
Result<Json> accept_terms(CommandContext& ctx, const std::string& version) {
    TRY(update_settings(ctx.app, [&](Settings& stored) -> Status {
        stored.accepted_terms = first_chars(version, terms_max_chars);
        return {};
    }));
    return Json(nullptr);
}

const CommandSpec settings_command_list[] = {
    {"get_settings", Group::worker, args(), bind(get_settings)},
    {"set_settings", Group::worker, args("settings"), bind(set_settings)},
    {"accept_terms", Group::worker, args("version"), bind(accept_terms)},
};

}  // namespace

CommandTable settings_commands() { return settings_command_list; }

}  // namespace corvanel
