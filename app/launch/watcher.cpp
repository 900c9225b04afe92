/*
 * Follows one game in two stages. First it polls every 100 ms: output goes to the history and the
 * page, new start-up marks become events, and the process is asked whether it has ended. Then it
 * drains the last output and settles the play: a game still hidden only leaves a log line, while
 * any other gets its crash diagnosis and play record, leaves the running games and is reported as
 * exited. For a pre-started game the shared `shown_ms` decides both which path is taken and the
 * moment its times count from.
 */
#include "app/launch/watcher.hpp"

#include <cstdio>
#include <mutex>

#include "app/discord.hpp"
#include "app/events.hpp"
#include "app/launch/instant.hpp"
#include "app/runtime.hpp"
#include "app/shell.hpp"
#include "app/state.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/synced.hpp"
#include "core/launch/crash_analysis.hpp"
#include "core/launch/fps_bench.hpp"
#include "core/launch/markers.hpp"
#include "core/launch/recent_servers.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace {

// Stops at 0 instead of wrapping around when the clock stepped back: after(5, 9) is 0, after(9, 5)
// is 4.
std::uint64_t after(std::uint64_t at, std::uint64_t since) { return at > since ? at - since : 0; }

void emit_mark(Shell& shell, const std::string& id, const std::string& name, std::uint64_t ms) {
    send_event(shell, Event::game_mark, game_mark_json({id, name, ms}));
}

// Moves the game's queued lines into its history in App (the last 5000 kept)
// and sends them as one "game-log"; nothing when none are queued.
void emit_game_log(App& app, Shell& shell, OutputLines& output, const std::string& id) {
    auto lines = take_output_lines(output);
    if (lines.empty()) return;
    app.games.add_log_lines(id, lines);
    send_event(shell, Event::game_log, game_log_json({id, std::move(lines)}));
}

std::optional<std::uint64_t> first_mark(const std::vector<LaunchMark>& marks, std::string_view name) {
    for (const auto& [mark, ms] : marks)
        if (mark == name) return ms;
    return std::nullopt;
}

struct Followed {
    bool ended = false;  // false: the launcher is quitting, and the game goes on
    std::optional<int> code;
};

// Turn A: polls until the game ended or the launcher quits.
Followed follow_running_game(App& app, Shell& shell, GameWatch& watch) {
    // Kept across turns, so each read returns only the marks added since the last one.
    MarkersCursor cursor;
    // A hidden start's marks wait for the press, even one that came before this
    // thread's first turn.
    bool flushed = !watch.shown_ms;
    while (true) {
        // True means the launcher is quitting; the default Followed has `ended` false, so the
        // caller settles nothing.
        if (app.watchers.pause(watch_period)) return {};
        emit_game_log(app, shell, *watch.output, watch.id);

        // Read once per turn, so the flush and the new marks below agree on whether the press has
        // come.
        std::uint64_t shown = watch.shown_ms ? watch.shown_ms->load() : 0;
        if (!flushed && shown != 0) {
            // Marks taken while hidden go out as 0 ms: that part of the start was over before the
            // player pressed Play.
            for (const auto& [name, ms] : watch.marks) emit_mark(shell, watch.id, name, 0);
            flushed = true;
        }
        for (auto& mark : read_new_marks(watch.markers, cursor)) {
            // Stored times count from the launch, sent ones from the press once there is one. With
            // a start at 1000, a press at 9000 and a mark at 9400, 8400 is stored and 400 is sent.
            auto ms = after(mark.epoch_ms, watch.started_ms);
            if (!watch.shown_ms)
                emit_mark(shell, watch.id, mark.name, ms);
            else if (shown != 0)
                emit_mark(shell, watch.id, mark.name, after(mark.epoch_ms, shown));
            watch.marks.emplace_back(std::move(mark.name), ms);
        }
        if (watch.turn_done) watch.turn_done(watch.marks);

        // Held only for the question to the process and released at the end of the turn, so others
        // can reach the child during the pause.
        std::lock_guard guard(watch.game->lock);
        auto status = watch.game->child.try_wait();
        if (!status) return {true, std::nullopt};  // cannot be asked: counted as ended
        if (*status) return {true, (*status)->code};
    }
}

// A pre-started game that closed while still hidden leaves no trace but a line.
void settle_hidden_game(App& app, const GameWatch& watch, std::optional<int> code) {
    // Removes the instance's link only while it is still this run's; dropping
    // the last handle stops its task and deletes its socket.
    if (app.games.take_warm_if(watch.game)) app.games.drop_link_if(watch.id, watch.link);
    std::string status = code ? "Some(" + std::to_string(*code) + ")" : "None";
    std::fprintf(stderr, "vudodoz eziv: background game closed (%s)\n", status.c_str());
}

struct PlayRecord {
    std::optional<FpsResult> fps;
};

// The play's own keys of corvanel.json; nothing when the record cannot be read.
PlayRecord settle_play_record(App& app, const GameWatch& watch, std::optional<int> code, bool stopped,
                              const std::optional<Diagnosis>& diagnosis) {
    PlayRecord out;
    auto loaded = load_instance_meta(watch.instance_dir);
    if (!loaded) return out;

    bool hidden_start = watch.shown_ms != nullptr;
    std::uint64_t shown = hidden_start ? watch.shown_ms->load() : 0;
    // A pre-started game counts as played from the press, not from its hidden start. For an
    // ordinary one the play is dated from the launch, but playtime counts from the spawn, which
    // leaves the preparation out.
    std::uint64_t play_start = hidden_start ? shown : watch.started_ms;
    std::uint64_t playtime_base = hidden_start ? shown : watch.spawned_ms;

    if (auto pushed = push_synced_settings(app.data_dir, watch.instance_dir, loaded->synced); !pushed)
        std::fprintf(stderr, "synced settings not saved: %s\n", pushed.error().text().c_str());

    // Taken before the log and the benchmark are read, so the time those reads need is not counted
    // as play.
    std::uint64_t played = after(app.clock(), playtime_base);
    std::uint64_t servers_at = app.clock();
    auto servers = servers_from_log(watch.instance_dir);
    if (watch.fps_bench) out.fps = read_fps_bench(watch.instance_dir, *loaded, app.clock());

    LaunchTimes times;
    times.at_ms = play_start;
    if (hidden_start) {
        if (auto shown_mark = first_mark(watch.marks, "instant_shown")) {
            // The mark is relative to the launch, so the launch time is added back before the
            // press is taken off: start 1000, mark 8300 and press 9000 give 300 ms.
            times.to_title_ms = after(watch.started_ms + *shown_mark, shown);
            times.to_usable_ms = times.to_title_ms;
        }
    } else {
        times.to_title_ms = first_mark(watch.marks, "title_first_render");
        times.to_usable_ms = first_mark(watch.marks, "splash_done");
    }
    times.marks = watch.marks;
    times.exit_code = code;
    times.stopped = stopped;

    auto saved = update_instance_meta(app.instance_meta_locks, watch.instance_dir, [&](InstanceMeta& meta) -> Status {
        meta.playtime_ms += played;
        remember_recent_servers(meta.recent_servers, servers, servers_at);
        // A new diagnosis replaces the old one and a normal end clears it; a game that was stopped
        // proves neither, so the old one stays.
        if (diagnosis)
            meta.last_crash = diagnosis;
        else if (!stopped)
            meta.last_crash.reset();
        if (out.fps) meta.fps_results.push_back(*out.fps);
        meta.last_played_ms = play_start;
        // Without an earlier best this launch sets it: 4200 is stored at first, and a later 5000
        // leaves it at 4200.
        if (times.to_title_ms)
            meta.best_to_title_ms = std::min(meta.best_to_title_ms.value_or(*times.to_title_ms), *times.to_title_ms);
        meta.last_launch = times;
        return {};
    });
    if (!saved) std::fprintf(stderr, "play record not saved: %s\n", saved.error().text().c_str());
    return out;
}

}  // namespace

Json game_state_json(const GameStatePayload& payload) {
    Json out = Json::object();
    out["id"] = payload.id;
    out["state"] = payload.state;
    out["code"] = payload.code ? Json(*payload.code) : Json(nullptr);
    if (payload.error)
        add_error_fields(out, *payload.error);
    else
        out["error"] = nullptr;
    if (payload.crash)
        if (auto crash = to_json_value(*payload.crash)) out["crash"] = std::move(*crash);
    return out;
}

Json game_mark_json(const GameMarkPayload& payload) {
    return Json{{"id", payload.id}, {"ms", payload.ms}, {"name", payload.name}};
}

Json game_log_json(const GameLogPayload& payload) { return Json{{"id", payload.id}, {"lines", payload.lines}}; }

Json fps_result_json(const FpsResultPayload& payload) {
    return Json{{"id", payload.id}, {"result", payload.result ? fps_result_object(*payload.result) : Json(nullptr)}};
}

void watch_game(App& app, Shell& shell, Runtime& runtime, GameWatch watch) {
    auto followed = follow_running_game(app, shell, watch);
    if (!followed.ended) return;
    std::optional<int> code = followed.code;

    // The last lines, unless the launcher is quitting; the play is settled either way.
    for (auto until = watch.now() + exit_output_grace;
         !wait_output_end(*watch.output, std::chrono::milliseconds(20)) && watch.now() < until;)
        if (app.watchers.stopping()) break;
    // Must come before last_log_lines below, which reads the history this call fills; otherwise
    // the diagnosis would miss the final output.
    emit_game_log(app, shell, *watch.output, watch.id);

    // Still 0 means the player never saw this game, so no event, crash diagnosis or play record
    // follows.
    if (watch.shown_ms && watch.shown_ms->load() == 0) {
        settle_hidden_game(app, watch, code);
        return;
    }

    bool stopped = app.games.take_stopped(watch.id);
    std::vector<std::string> last_lines = app.games.last_log_lines(watch.id, crash_output_lines);
    auto diagnosis = diagnose_if_crashed(watch.instance_dir, watch.started_ms, code, stopped, last_lines);
    bool crashed = diagnosis.has_value();

    // Written before "exited" goes out, so a page that reloads the instance on that event finds
    // this play in it.
    auto record = settle_play_record(app, watch, code, stopped, diagnosis);

    app.games.remove_running(watch.id, watch.game);
    if (!app.games.any_running()) clear_presence_game(app);
    app.games.drop_link_if(watch.id, watch.link);

    if (watch.fps_bench) send_event(shell, Event::fps_result, fps_result_json({watch.id, record.fps}));
    GameStatePayload state{watch.id, "exited", code, std::nullopt, diagnosis};
    if (diagnosis) state.error = Error(diagnosis->headline);
    send_event(shell, Event::game_state, game_state_json(state));

    // The flag is cleared only when no other game runs, so with two games open the window comes
    // back after the last one ends, and only if it was minimized for play.
    if (!app.games.any_running() && app.main_minimized.exchange(false)) {
        shell.unminimize_main_window();
        shell.focus_main_window();
    }
    // A crash does not lead to another hidden start, which could fail in the same way.
    if (!crashed && !app.games.any_running() && !app.watchers.stopping())
        start_instant_warmup({app, shell, runtime}, warmup_after_game_exit);
}

}  // namespace corvanel
