#include "app/launch/instant.hpp"

#include <cstdio>
#include <exception>
#include <optional>
#include <string_view>

#include <asio/co_spawn.hpp>

#include "app/discord.hpp"
#include "app/events.hpp"
#include "app/instances.hpp"
#include "app/launch/launch.hpp"
#include "app/launch/watcher.hpp"
#include "app/runtime.hpp"
#include "app/state.hpp"
#include "core/instances/list.hpp"
#include "core/launch/process.hpp"
#include "core/support/files.hpp"

namespace corvanel {
namespace {

// An error of the question counts as ended, as the watcher counts it. The
// caller holds the game's lock.
bool ended_now(ChildProcess& child) {
    auto status = child.try_wait();
    return !status || status->has_value();
}

bool has_ended(RunningGame& game) {
    std::lock_guard guard(game.lock);
    return ended_now(game.child);
}

// Marks the game shown unless it has ended. Under the game's lock, where its
// watcher asks whether it ended: a game that ended first stays hidden, and its
// watcher settles it as a background game, not as a play.
bool show_while_alive(RunningGame& game, std::atomic<std::uint64_t>& shown_ms, std::uint64_t pressed) {
    std::lock_guard guard(game.lock);
    if (ended_now(game.child)) return false;
    shown_ms.store(pressed);
    return true;
}

// The instance the player most likely plays next: the newest played one that
// runs the client mod (only the client can keep a game hidden).
std::optional<std::string> choose_warm_instance(const std::vector<InstanceMeta>& newest_played_first) {
    for (const auto& meta : newest_played_first)
        if (meta.last_played_ms && meta.corvanel_client) return meta.id;
    return std::nullopt;
}

// The warm game as it stands at a Play press for `id`: usable or not.
bool usable_for(App& app, const WarmGame& warm, const std::string& id, const Result<InstanceMeta>& meta) {
    if (!meta || warm.id != id) return false;
    if (instance_meta_to_json(app, id, *meta) != warm.meta_json) return false;
    if (has_ended(*warm.child)) return false;
    std::uint64_t now = app.clock();
    std::uint64_t age = now > warm.warmed_ms ? now - warm.warmed_ms : 0;
    return age < warm_game_max_age_ms;
}

// "show" for exactly "windowed", "show fullscreen" for every other mode.
std::string instant_file_content(std::string_view window_mode) {
    return window_mode == "windowed" ? "show" : "show fullscreen";
}

// The body start_instant_warmup spawns.
Async<void> instant_warmup_task(CommandContext ctx, std::chrono::milliseconds delay) {
    App& app = ctx.app;
    auto sleeping = ctx.runtime.sleep(delay);
    co_await std::move(sleeping);
    if (!current_settings(app).instant_play) co_return;

    auto waiting = app.instant_lock.acquire();
    auto turn = co_await std::move(waiting);
    if (app.games.has_warm() || app.games.any_active()) co_return;

    fs::path data_dir = app.data_dir;
    auto scanning = offload(ctx.runtime.blocking(), [data_dir] { return scan_instances(data_dir); });
    auto scanned = co_await std::move(scanning);
    if (!scanned) {
        std::fprintf(stderr, "vudodoz eziv: not started: %s\n", scanned.error().text().c_str());
        co_return;
    }
    auto chosen = choose_warm_instance(*scanned);
    if (!chosen) co_return;

    auto launching = warm_launch(ctx, *chosen);
    auto launched = co_await std::move(launching);
    if (!launched) std::fprintf(stderr, "vudodoz eziv: not started: %s\n", launched.error().text().c_str());
}

}  // namespace

void start_instant_warmup(CommandContext ctx, std::chrono::milliseconds delay) {
    asio::co_spawn(ctx.runtime.workers(), instant_warmup_task(ctx, delay),
                   [held = ctx.runtime.in_flight()](const std::exception_ptr&) {});
}

Async<Status> warm_launch(CommandContext ctx, std::string id) {
    App& app = ctx.app;
    // A launch that got here first keeps its mark: only a start this warm-up
    // began is ended again below.
    if (!app.games.begin_start(id)) co_return fail(already_running_text);
    auto session = launch_session(ctx, id, {}, false, true);
    auto outcome = co_await std::move(session);
    app.games.end_start(id);
    co_return outcome;
}

bool take_warm_game(App& app, Shell& shell, const std::string& id) {
    std::optional<WarmGame> taken = app.games.take_warm();
    if (!taken) return false;
    WarmGame warm = std::move(*taken);

    fs::path dir = instance_dir(app.data_dir, id);
    auto meta = load_instance_meta(dir);
    auto give_up = [&] {
        app.games.put_warm(std::move(warm));
        app.games.stop_warm();
        return false;
    };
    if (!usable_for(app, warm, id, meta)) return give_up();
    // Atomic, so the game never reads half the word.
    if (!write_file_atomic(dir / instant_file, instant_file_content(meta->window_mode))) return give_up();

    std::uint64_t pressed = app.clock();
    // In running before it counts as shown: a watcher that settles the play
    // then always finds it there to take out.
    app.games.add_running(id, warm.child);
    if (!show_while_alive(*warm.child, *warm.shown_ms, pressed)) {
        app.games.remove_running(id, warm.child);
        return give_up();
    }

    start_presence(app, meta->minecraft, pressed);
    send_event(shell, Event::game_state, game_state_json({id, "running", std::nullopt, std::nullopt, std::nullopt}));
    minimize_for_play(app, shell);
    return true;
}

void stop_warm_game(App& app) { app.games.stop_warm(); }

Async<Result<Json>> instant_cool(CommandContext& ctx) {
    App& app = ctx.app;
    auto waiting = app.instant_lock.acquire();
    auto turn = co_await std::move(waiting);
    stop_warm_game(app);
    co_return Json(nullptr);
}

Result<Json> instant_warm(CommandContext& ctx) {
    start_instant_warmup(ctx, warmup_after_instant_warm);
    return Json(nullptr);
}

}  // namespace corvanel
