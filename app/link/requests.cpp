/*
 * Turns one request from the game into a call and its answer. ipc_handle takes the text under
 * "cmd", finds the coroutine for it in a fixed table and awaits it; what comes back, a JSON value
 * or an error, is what the link writes as its reply. The bodies read their arguments through the
 * tolerant ipc_arg helpers, then work on the state and shell in the context. Music and settings
 * work goes through offload to the blocking pool, and events to the interface are sent once that
 * work has succeeded.
 */
#include "app/link/requests.hpp"

#include <array>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "app/discord.hpp"
#include "app/events.hpp"
#include "app/music.hpp"
#include "app/online/share_install.hpp"
#include "app/online/spotify.hpp"
#include "app/runtime.hpp"
#include "app/shell.hpp"
#include "app/state.hpp"
#include "core/media/covers.hpp"
#include "core/media/player.hpp"

namespace corvanel {
namespace {

// The bodies below the table; the account ones are in account_requests.cpp.
Async<Result<Json>> ipc_set_theme(CommandContext ctx, Json request);
Async<Result<Json>> ipc_presence(CommandContext ctx, Json request);
Async<Result<Json>> ipc_music_now(CommandContext ctx, Json request);
Async<Result<Json>> ipc_music_cover(CommandContext ctx, Json request);
Async<Result<Json>> ipc_music_library(CommandContext ctx, Json request);
Async<Result<Json>> ipc_music_folders(CommandContext ctx, Json request);
Async<Result<Json>> ipc_music_control(CommandContext ctx, Json request);
Async<Result<Json>> ipc_spotify_open(CommandContext ctx, Json request);
Async<Result<Json>> ipc_spotify_search(CommandContext ctx, Json request);
Async<Result<Json>> ipc_install_share(CommandContext ctx, Json request);

using RequestBody = Async<Result<Json>> (*)(CommandContext, Json);

// Built on the first call and only read afterwards, so connections running on different workers
// can look names up at the same time without a lock. A new request needs an entry here, or
// ipc_handle answers it as unknown.
const std::map<std::string, RequestBody, std::less<>>& request_table() {
    static const std::map<std::string, RequestBody, std::less<>> table = {
        {"add", ipc_add_account},
        {"accounts", ipc_accounts},
        {"switch", ipc_switch_account},
        {"look", ipc_look},
        {"cosmetics", ipc_cosmetics},
        {"set_skin", ipc_set_skin},
        {"set_variant", ipc_set_variant},
        {"set_official_cape", ipc_set_official_cape},
        {"set_cape", ipc_set_cape},
        {"add_cape", ipc_add_cape},
        {"open_accounts", ipc_open_accounts},
        {"set_theme", ipc_set_theme},
        {"presence", ipc_presence},
        {"music_now", ipc_music_now},
        {"music_cover", ipc_music_cover},
        {"music_library", ipc_music_library},
        {"music_folders", ipc_music_folders},
        {"music_control", ipc_music_control},
        {"spotify_open", ipc_spotify_open},
        {"spotify_search", ipc_spotify_search},
        {"install_share", ipc_install_share},
    };
    return table;
}

// The actions a game may send, matched exactly: "Next" is refused. An action missing here fails in
// ipc_music_control before an event goes out.
constexpr std::array<std::string_view, 11> music_actions = {"next",    "previous",   "toggle",      "seek",
                                                            "volume",  "volume_up",  "volume_down", "repeat",
                                                            "shuffle", "play_track", "play_folder"};
// A subset of music_actions: these ask for the launcher's own player before they are sent on. The
// others, such as "volume" or "play_track", skip that step.
constexpr std::array<std::string_view, 6> player_keys = {"next", "previous",  "toggle",
                                                         "seek", "volume_up", "volume_down"};

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// Counts the folder names kept, not the items in the list.
constexpr std::size_t music_folders_limit = 64;

// The library as the game shows it, with the player's preferences.
Result<Json> library_reply(App& app, const MusicLibrary& library) {
    Json out = TRY(to_json_value(library));
    out["prefs"] = read_player_prefs(app.music_player);
    return out;
}

// Keeps the key in the reply with an explicit null instead of leaving it out.
Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

}  // namespace

// The result refers into the request, or to one shared null when the request is not an object or
// lacks the key. Callers must keep the request alive while they use it, so don't pass a temporary.
// A line that was not JSON arrives as null and so reads as having no arguments.
const Json& ipc_arg(const Json& request, std::string_view key) {
    static const Json null_value;
    if (!request.is_object()) return null_value;
    auto found = request.find(std::string(key));
    return found == request.end() ? null_value : *found;
}

// A value of another type counts as missing: {"path": 5} gives none, while {"path": ""} gives an
// empty text.
std::optional<std::string> ipc_text(const Json& request, std::string_view key) {
    const Json& value = ipc_arg(request, key);
    if (!value.is_string()) return std::nullopt;
    return value.get<std::string>();
}

std::string ipc_text_or_empty(const Json& request, std::string_view key) { return ipc_text(request, key).value_or(""); }

// The payload has the same four keys whatever the game sent. For example
// {"action":"seek","value":12} becomes action "seek", value 12.0, path null and folder null; a
// value sent as the text "12" becomes null.
Json music_control_payload(const Json& request) {
    const Json& value = ipc_arg(request, "value");
    Json payload = Json::object();
    payload["action"] = ipc_text_or_empty(request, "action");
    if (value.is_number()) {
        double number = value.get<double>();
        // JSON cannot express infinity or NaN, so such a number is passed on as null.
        payload["value"] = std::isfinite(number) ? Json(number) : Json(nullptr);
    } else {
        payload["value"] = nullptr;
    }
    payload["path"] = text_or_null(ipc_text(request, "path"));
    payload["folder"] = text_or_null(ipc_text(request, "folder"));
    return payload;
}

// A request without a text "cmd" is looked up as the empty name, which the table lacks, and fails
// as unknown.
Async<Result<Json>> ipc_handle(CommandContext ctx, Json request) {
    std::string name = ipc_text_or_empty(request, "cmd");
    const auto& table = request_table();
    auto found = table.find(name);
    if (found == table.end()) co_return fail("Unknown request \"" + name + "\".");
    // The name is already a copy, so the request can be moved into the body, whose coroutine then
    // owns it across its suspensions.
    auto running = found->second(ctx, std::move(request));
    co_return co_await std::move(running);
}

namespace {

Async<Result<Json>> ipc_set_theme(CommandContext ctx, Json request) {
    std::string theme = ipc_text_or_empty(request, "theme");
    // Checked before anything is stored, so only these three names reach the settings from here.
    if (theme != "dark" && theme != "oled" && theme != "light") co_return fail("Unknown theme.");
    auto saving = offload(ctx.runtime.blocking(), [&app = ctx.app, theme] {
        auto change = [&theme](Settings& settings) -> Status {
            settings.theme = theme;
            return {};
        };
        return update_settings(app, change, {}, OnFailedSave::keep_in_memory);
    });
    auto saved = co_await std::move(saving);
    if (!saved) co_return fail(saved.error().outermost());
    // Reached only when the update reported success; after a failure the interface gets no event.
    send_event(ctx.shell, Event::theme_changed, Json(theme));
    co_return Json(nullptr);
}

Async<Result<Json>> ipc_presence(CommandContext ctx, Json request) {
    // A missing "where" becomes empty text, but a missing "server" stays distinct from an empty
    // one.
    set_presence_place(ctx.app, ipc_text_or_empty(request, "where"), ipc_text(request, "server"));
    co_return Json(nullptr);
}

Async<Result<Json>> ipc_music_now(CommandContext ctx, Json) {
    auto reading = offload(ctx.runtime.blocking(), [&player = ctx.app.music_player] { return music_now_json(player); });
    auto now = co_await std::move(reading);
    // A read that yields nothing is still a successful reply, with null as its data.
    co_return now ? std::move(*now) : Json(nullptr);
}

Async<Result<Json>> ipc_music_cover(CommandContext ctx, Json) {
    auto making = offload(ctx.runtime.blocking(), [&player = ctx.app.music_player] { return game_cover_png(player); });
    auto cover = co_await std::move(making);
    Json out = Json::object();
    // There are two ways to have no picture: the call gave no result, or its result holds no text.
    // Both are answered with a null "png".
    out["png"] = cover ? text_or_null(*cover) : Json(nullptr);
    co_return out;
}

Async<Result<Json>> ipc_music_library(CommandContext ctx, Json) {
    auto reading = offload(ctx.runtime.blocking(), [ctx]() -> Result<Json> {
        auto library = TRY(read_music_library(ctx.app, ctx.shell));
        return library_reply(ctx.app, library);
    });
    co_return co_await std::move(reading);
}

Async<Result<Json>> ipc_music_folders(CommandContext ctx, Json request) {
    const Json& given = ipc_arg(request, "folders");
    // Anything but a list is a mistake of the sender, not a wish to forget every folder.
    if (!given.is_array()) co_return fail("folders must be a list.");
    std::vector<std::string> folders;
    for (const auto& item : given) {
        // Tested before each item, and items that are not text take no place: of 70 names the
        // first 64 are kept, and a number among them is skipped without using one up. An empty
        // list passes through as no folders.
        if (folders.size() == music_folders_limit) break;
        if (item.is_string()) folders.push_back(item.get<std::string>());
    }
    auto changing = offload(ctx.runtime.blocking(), [ctx, folders = std::move(folders)]() -> Result<Json> {
        auto library = TRY(set_music_folders(ctx.app, ctx.shell, folders));
        return library_reply(ctx.app, library);
    });
    // An error returns from here, so the reload event below goes out only after the folders were
    // set.
    CO_TRY_AWAIT(Json out, std::move(changing));
    // The launcher's own music page reloads its library.
    Json reload = Json::object();
    reload["action"] = "reload";
    send_event(ctx.shell, Event::music_control, reload);
    co_return out;
}

Async<Result<Json>> ipc_music_control(CommandContext ctx, Json request) {
    std::string action = ipc_text_or_empty(request, "action");
    if (!one_of(music_actions, action)) co_return fail("Unknown music action \"" + action + "\".");
    Json payload = music_control_payload(request);
    if (one_of(player_keys, action)) {
        // Only the launcher's own player can be steered here; whichever the
        // report says, the interface's player carries the key out.
        auto reading =
            offload(ctx.runtime.blocking(), [&player = ctx.app.music_player] { return current_own_player(player); });
        // A failed read ends the request with its error, and the key is not sent.
        CO_TRY_AWAIT(auto report, std::move(reading));
        (void)report;
    }
    send_event(ctx.shell, Event::music_control, payload);
    co_return Json(nullptr);
}

Async<Result<Json>> ipc_spotify_open(CommandContext ctx, Json request) {
    auto opened = open_spotify_item(ctx.shell, ipc_text_or_empty(request, "kind"), ipc_text_or_empty(request, "id"));
    if (!opened) co_return tl::unexpected(std::move(opened.error()));
    co_return Json(nullptr);
}

Async<Result<Json>> ipc_spotify_search(CommandContext ctx, Json request) {
    auto searching = search_spotify(ctx.app, ipc_text_or_empty(request, "query"));
    co_return co_await std::move(searching);
}

Async<Result<Json>> ipc_install_share(CommandContext ctx, Json request) {
    // A missing "share" is handed over as null. Nothing is awaited here: the reply names the
    // started task and does not tell how the install ends.
    auto task = start_share_install(ctx, ipc_arg(request, "share"), std::nullopt);
    if (!task) co_return tl::unexpected(std::move(task.error()));
    Json out = Json::object();
    out["task"] = *task;
    co_return out;
}

}  // namespace
}  // namespace corvanel
