/*
 * Takes an instance from a Play press, or a hidden warm-up, to a running process with a watcher.
 * launch_with_options first offers the press to the pre-started game, then marks the start and
 * runs launch_session, which warm-ups call as well. The session prepares the folder and the
 * arguments, starts the game on the blocking pool, installs damaged files again and retries once,
 * then registers the game, drains its pipes and hands it to a watcher. A failure on the way must
 * close the game link and put down a process already started.
 */
#include "app/launch/launch.hpp"

#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>
#include <thread>

#include "app/accounts.hpp"
#include "app/content.hpp"
#include "app/discord.hpp"
#include "app/events.hpp"
#include "app/instances.hpp"
#include "app/launch/instant.hpp"
#include "app/launch/launch_gate.hpp"
#include "app/launch/link_hook.hpp"
#include "app/launch/watcher.hpp"
#include "core/accounts/skin_library.hpp"
#include "core/client/builds.hpp"
#include "core/game/client_mod.hpp"
#include "core/game/install.hpp"
#include "core/game/java.hpp"
#include "core/game/java_install.hpp"
#include "core/instances/list.hpp"
#include "core/instances/spec.hpp"
#include "core/instances/synced.hpp"
#include "core/launch/command_line.hpp"
#include "core/launch/fps_bench.hpp"
#include "core/launch/game_output.hpp"
#include "core/launch/markers.hpp"
#include "core/options/presets.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::uint32_t fast_java_major = 25;

// Keeps the start of the id marked for the whole session, whatever way it ends.
class StartingMark {
public:
    // Takes over a mark that begin_start has already set. Made after a refused begin_start, it
    // would end the start of the launch that caused the refusal.
    StartingMark(App& app, std::string id) : app_(app), id_(std::move(id)) {}
    ~StartingMark() { app_.games.end_start(id_); }
    StartingMark(const StartingMark&) = delete;
    StartingMark& operator=(const StartingMark&) = delete;

private:
    App& app_;
    std::string id_;
};

// Clamped because the times are unsigned: 1250 since 1000 gives 250, but 900 since 1000, after the
// clock was set back, would wrap to a huge number and gives 0 instead.
std::uint64_t after(std::uint64_t at, std::uint64_t since) { return at > since ? at - since : 0; }

void emit_state(Shell& shell, const std::string& id, const std::string& state, std::optional<Error> error) {
    send_event(shell, Event::game_state, game_state_json({id, state, std::nullopt, std::move(error), std::nullopt}));
}

// What the first half of the session hands the start.
struct Prepared {
    fs::path dir;
    InstanceMeta meta;
    LaunchAccount account;
    std::vector<std::string> jvm_args;
    LaunchLink link;
    // None leaves the start to use the instance's own Java.
    std::optional<fs::path> java;
    fs::path markers;
};

// Saves the client mod's changes over the record as it is on disk now, so a
// change made meanwhile is kept.
Status save_client_changes(App& app, const fs::path& dir, const InstanceMeta& before, const InstanceMeta& after,
                           InstanceMeta& out) {
    auto saved = update_instance_meta(app.instance_meta_locks, dir, [&](InstanceMeta& current) -> Status {
        apply_client_mod_changes(current, before, after);
        return {};
    });
    if (!saved) return fail(std::move(saved).error());
    // prepare_session passes one object as both `before` and `out`, so it may be overwritten only
    // here, once the update has finished comparing against it.
    out = std::move(*saved);
    return {};
}

std::string theme_property(App& app) {
    std::string theme = current_settings(app).theme;
    // An unknown or empty theme name is passed on as dark, so the game gets one of these three
    // words and nothing else.
    if (theme != "dark" && theme != "oled" && theme != "light") theme = "dark";
    return "-Dcorvanel.theme=" + theme;
}

// The Java 25 the instance runs on with fast_java, or none for its own.
Async<std::optional<fs::path>> fast_java_program(CommandContext ctx, fs::path dir) {
    App& app = ctx.app;
    auto reading = offload(ctx.runtime.blocking(), [dir] { return load_instance_spec(dir); });
    auto spec = co_await std::move(reading);
    if (spec) {
        // A spec that asks for Java 21 goes on to the search below; one that asks for 25 or 26
        // keeps its own. An unreadable spec or version also goes on.
        auto major = version_major(spec->java_version);
        if (major && *major >= fast_java_major) co_return std::nullopt;
    }
    if (auto found = find_runtime_for_major(app.data_dir, fast_java_major)) co_return found->path;
    // From here on a failure gives none and a line on stderr, not an error: fast Java is optional,
    // and the launch continues without it.
    if (!app.http_client) {
        std::fprintf(stderr, "Java 25 not available, using the instance's Java: the HTTP client is not ready\n");
        co_return std::nullopt;
    }
    InstallInProgress installing(app);
    auto fetching = install_java(*app.http_client, app.data_dir, fast_java_major, app.endpoints.adoptium_api);
    auto installed = co_await std::move(fetching);
    if (!installed) {
        std::fprintf(stderr, "Java 25 not available, using the instance's Java: %s\n",
                     installed.error().text().c_str());
        co_return std::nullopt;
    }
    co_return installed->path;
}

// Steps before the game's own files are checked: nothing here sends an event.
// A link opened here is closed again when a later step fails.
Async<Result<Prepared>> prepare_session(CommandContext ctx, std::string id, bool fps_bench, bool instant) {
    App& app = ctx.app;
    Prepared out;
    out.dir = instance_dir(app.data_dir, id);
    fs::path dir = out.dir;
    auto loading = offload(ctx.runtime.blocking(), [dir] { return load_instance_meta(dir); });
    CO_TRY_AWAIT(out.meta, std::move(loading));

    std::optional<fs::path> client_jar = client_build_for(app.client_builds, out.meta.minecraft);
    if (!app.http_client) co_return fail("the HTTP client is not ready");
    {
        TaskProgress progress;  // read by no one: a launch shows no stages
        // The sync works on a copy, so out.meta stays the record as it was loaded and the save can
        // tell which fields the sync changed.
        InstanceMeta changed = out.meta;
        std::optional<fs::path> given = out.meta.corvanel_client ? client_jar : std::nullopt;
        auto syncing = sync_client_mod(app_modrinth(app), dir, changed, given, progress);
        CO_TRY_AWAIT(bool meta_changed, std::move(syncing));
        if (meta_changed) {
            // `changed` and out.meta are captured by reference, which holds only because the job
            // is awaited inside this block.
            auto saving = offload(ctx.runtime.blocking(), [&app, dir, &changed, &out] {
                return save_client_changes(app, dir, out.meta, changed, out.meta);
            });
            CO_CHECK_AWAIT(std::move(saving));
        }
    }

    auto asking = fresh_account(app, std::nullopt);
    CO_TRY_AWAIT(auto login, std::move(asking));
    if (!login) co_return fail(sign_in_to_play_text);
    out.account = {login->name, login->uuid, login->mc_token};

    const InstanceMeta& meta = out.meta;
    // Needs both the switch in the record and a build for this Minecraft version; with the switch
    // on but no build, the game still starts, just without the client. The benchmark and the
    // hidden start cannot do without it and are refused before any option is written.
    bool client_ok = meta.corvanel_client && client_jar.has_value();
    if (fps_bench && !client_ok) co_return fail(fps_needs_client_text);
    if (instant && !client_ok) co_return fail(instant_needs_client_text);

    std::string mode = fps_bench ? "windowed" : meta.window_mode;
    CO_TRY(set_window_mode_options(dir, mode, meta.minecraft));
    if (instant) {
        // Comes after the call above so that windowed is what stays for the hidden start. The
        // player's mode is not lost: take_warm_game passes it on in the instant file, where
        // "borderless" becomes "show fullscreen".
        CO_TRY(set_window_mode_options(dir, "windowed", meta.minecraft));
        // A file left from an earlier session would tell the new hidden game to show itself at
        // once.
        remove_quietly(dir / instant_file);
        out.jvm_args.push_back("-Dcorvanel.instant=true");
        out.jvm_args.push_back("-Dcorvanel.instant.parent=" + std::to_string(::getpid()));
    }
    // `mode` is still the player's choice for a hidden game, although its options now say
    // windowed, so it gets the property too. A version such as "1.21" enters here; a snapshot such
    // as "25w14a" skips both the property and the demand for the client.
    if (mode == "borderless" && meta.minecraft.size() >= 2 && meta.minecraft.starts_with("1.")) {
        if (!client_ok) co_return fail(borderless_needs_client_text);
        out.jvm_args.push_back("-Dcorvanel.borderless=true");
    }
    if (client_ok) {
        // Fabric Loader takes this jar in besides those in the mods folder. Reading client_jar is
        // allowed because client_ok includes that it has a value.
        out.jvm_args.push_back("-Dfabric.addMods=" + client_jar->string());
        out.jvm_args.push_back(std::string("-Dcorvanel.fpsBoost=") + (meta.fps_boost ? "true" : "false"));
        if (auto cape = active_cape_file(app.data_dir)) {
            out.jvm_args.push_back("-Dcorvanel.cape=" + cape->first.string());
            if (cape->second) out.jvm_args.push_back("-Dcorvanel.cape.frameMs=" + std::to_string(*cape->second));
        }
        out.jvm_args.push_back(theme_property(app));
    }
    if (fps_bench) {
        out.jvm_args.push_back("-Dcorvanel.fpsbench=true");
        // Removed before the start, so a file found there later comes from this run.
        remove_quietly(dir / fps_bench_file);
    }

    // From here on a failing return has to go through fail_closing; a plain CO_TRY below this line
    // would leave the link open. Without the client the link stays empty.
    if (client_ok) out.link = open_launch_link(ctx, id);
    auto fail_closing = [&](Error error) {
        close_launch_link(app, id, out.link.link);
        return fail(std::move(error));
    };

    fs::path logs = dir / "logs";
    std::error_code ec;
    fs::create_directories(logs, ec);
    if (ec) co_return fail_closing(io_error("create", logs, ec));
    out.markers = logs / markers_file;
    // The marks of the previous run must not be read as those of this one.
    remove_quietly(out.markers);

    // An override in the record wins; the fast Java is looked for only without one, and may itself
    // come back as none.
    out.java = meta.java_override;
    if (meta.fast_java && !meta.java_override) {
        auto choosing = fast_java_program(ctx, dir);
        out.java = co_await std::move(choosing);
    }

    fs::path data_dir = app.data_dir;
    std::vector<std::string> synced = meta.synced;
    auto pulling = offload(ctx.runtime.blocking(),
                           [data_dir, dir, synced] { return pull_synced_settings(data_dir, dir, synced); });
    // Not a reason to refuse the launch: the game then starts with the settings already in its
    // folder.
    if (auto pulled = co_await std::move(pulling); !pulled)
        std::fprintf(stderr, "synced settings not copied: %s\n", pulled.error().text().c_str());
    co_return out;
}

// Kills and reaps a game that was started but cannot be handed over.
Status put_down(RunningGame& game) {
    // The lock is held through the whole wait, up to 500 rounds of 10 ms or about five seconds,
    // and whoever needs this game's lock waits as long. launch_session therefore runs this on the
    // blocking pool.
    std::lock_guard guard(game.lock);
    TRY(game.child.kill());
    for (int i = 0; i < 500; ++i) {
        auto status = game.child.try_wait();
        if (!status) return fail(std::move(status).error());
        if (*status) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return fail("the game did not end after SIGKILL");
}

void put_down_quietly(RunningGame& game) {
    if (auto down = put_down(game); !down) std::fprintf(stderr, "game not stopped: %s\n", down.error().text().c_str());
}

// A started game: its outputs and the shared handle of its process, which the
// launch gate holds until this goes.
struct StartedGame {
    // Must stay declared before `handle`, whose initialiser moves the process out of it. The pipes
    // and the start times remain here.
    LaunchedGame game;
    std::shared_ptr<RunningGame> handle;
    // Null when the gate refused the game, and after a release or a move, so that only one object
    // ever lets go of a held game.
    LaunchGate* gate = nullptr;

    StartedGame() = default;  // what the coroutine machinery asks for
    StartedGame(LaunchedGame started, LaunchGate& held_by)
        : game(std::move(started)), handle(std::make_shared<RunningGame>(std::move(game.child.child))) {
        if (held_by.hold(handle)) gate = &held_by;
    }
    StartedGame(StartedGame&& other) noexcept
        : game(std::move(other.game)), handle(std::move(other.handle)), gate(std::exchange(other.gate, nullptr)) {}
    StartedGame& operator=(StartedGame&& other) noexcept {
        if (this != &other) {
            // The game held so far is released first, while `handle` still names it; after the
            // assignments below the gate could no longer be told which one to let go.
            release();
            game = std::move(other.game);
            handle = std::move(other.handle);
            gate = std::exchange(other.gate, nullptr);
        }
        return *this;
    }
    ~StartedGame() { release(); }
    void release() {
        if (auto* held_by = std::exchange(gate, nullptr)) held_by->release(handle);
    }
};

// The start on the blocking pool. The outer error is the job's own breakdown
// (a fault, a cancellation); the inner one is the start's. Once the launcher is
// quitting no game starts, and one whose start the exit overtook is put down.
Async<Result<Result<StartedGame>>> start_off_workers(CommandContext ctx, fs::path dir, LaunchOptions options) {
    auto job = [&gate = ctx.app.launch_gate, dir, options]() -> Result<Result<StartedGame>> {
        auto quitting = [] { return Result<StartedGame>(fail(launcher_quitting_text, ErrorKind::cancelled)); };
        // Saves a pointless start, but does not suffice alone, since the gate can close while
        // start_game runs.
        if (!gate.is_open()) return quitting();
        auto started = start_game(dir, options);
        if (!started) return Result<StartedGame>(tl::unexpected(std::move(started).error()));
        StartedGame game(std::move(*started), gate);
        // The gate closed during the start, so stop_launches never saw this game in its list and
        // this thread has to end it.
        if (!game.gate) {
            put_down_quietly(*game.handle);
            return quitting();
        }
        return Result<StartedGame>(std::move(game));
    };
    auto starting = offload(ctx.runtime.blocking(), std::move(job));
    co_return co_await std::move(starting);
}

Async<Status> repair_instance(CommandContext ctx, fs::path dir) {
    App& app = ctx.app;
    if (!app.http_client) co_return fail("the HTTP client is not ready");
    InstallInProgress installing(app);
    // Filled by the install but shown to no one; the player sees no stages of an automatic repair.
    TaskProgress progress;
    auto repairing = install_instance(*app.http_client, app.data_dir, dir, progress, app.endpoints);
    CO_CHECK_AWAIT(std::move(repairing));
    co_return Status{};
}

// A repair that failed leaves the files damaged, so Repair stays the way out;
// a failure asking again may mend (no network, a busy service) or a full drive
// keeps its own kind.
Error repair_failure(Error why) {
    why.add_context(repair_failed_text);
    if (why.kind() == ErrorKind::other) why.set_kind(ErrorKind::game_files_damaged);
    return why;
}

// Takes the game out of running (or the pre-started slot) while it is still there.
void unregister_game(App& app, const std::string& id, const std::shared_ptr<RunningGame>& game, bool instant) {
    if (instant)
        app.games.take_warm_if(game);
    else
        app.games.remove_running(id, game);
}

// `shown_ms` selects the kind of game: null for an ordinary one, which gets its presence and its
// place in running at once, and set for a hidden one, which goes to the slot. The slot also keeps
// the record as JSON, so that take_warm_game can refuse the game if the record has changed by the
// time Play is pressed.
void register_game(App& app, const std::string& id, const InstanceMeta& meta, const std::shared_ptr<RunningGame>& game,
                   std::uint64_t started_ms, const std::shared_ptr<std::atomic<std::uint64_t>>& shown_ms) {
    if (!shown_ms) {
        start_presence(app, meta.minecraft, started_ms);
        app.games.add_running(id, game);
        return;
    }
    app.games.put_warm(WarmGame{id, instance_meta_to_json(app, id, meta), game, shown_ms, started_ms});
}

// False once the launcher is quitting: no watcher starts then.
bool start_watcher(CommandContext ctx, GameWatch watch) {
    App& app = ctx.app;
    // App, shell and runtime are captured by reference, which holds because the watchers are
    // joined before those go. When the start is refused, the body is dropped and the watch goes
    // with it.
    return app.watchers.start([&app, &shell = ctx.shell, &runtime = ctx.runtime, watch = std::move(watch)]() mutable {
        watch_game(app, shell, runtime, std::move(watch));
    });
}

}  // namespace

void stop_launches(App& app) {
    // Closing comes before the killing: a start still under way then fails to be held and puts its
    // own game down. Games whose session has already returned are no longer held and keep running.
    for (const auto& game : app.launch_gate.close()) put_down_quietly(*game);
}

void minimize_for_play(App& app, Shell& shell) {
    if (!current_settings(app).minimize_on_play) return;
    auto minimized = shell.main_window_minimized();
    // Returning here keeps main_minimized for a window that this call minimized itself. When the
    // state cannot be read, minimizing is tried anyway.
    if (minimized && *minimized) return;
    if (shell.minimize_main_window()) app.main_minimized = true;
}

Async<Status> launch(CommandContext ctx, std::string id, bool fps_bench) {
    auto launching = launch_with_options(ctx, std::move(id), {}, fps_bench);
    co_return co_await std::move(launching);
}

Async<Status> launch_with_options(CommandContext ctx, std::string id, std::vector<std::string> extra_game_args,
                                  bool fps_bench) {
    App& app = ctx.app;
    {
        // A warm-up holds this lock for its whole launch, so a Play press during one waits and can
        // then take the finished game instead of being refused as already starting. The block ends
        // before the normal launch, which does not need the lock.
        auto waiting = app.instant_lock.acquire();
        auto turn = co_await std::move(waiting);
        // The pre-started game runs without these arguments and not as a benchmark, so it cannot
        // stand in for this launch.
        if (fps_bench || !extra_game_args.empty()) {
            stop_warm_game(app);
        } else if (take_warm_game(app, ctx.shell, id)) {
            co_return Status{};
        }
    }
    // Checks and marks in one step: of two presses that both found no usable warm game, the second
    // is refused here.
    if (!app.games.begin_start(id)) co_return fail(already_running_text);
    StartingMark mark(app, id);
    auto session = launch_session(ctx, id, std::move(extra_game_args), fps_bench, false);
    co_return co_await std::move(session);
}

// The caller must hold the start mark of `id` until this returns. The game is registered before
// that, so the instance passes from starting to running, or to the warm slot, without a moment in
// which it looks closed.
Async<Status> launch_session(CommandContext ctx, std::string id, std::vector<std::string> extra_game_args,
                             bool fps_bench, bool instant) {
    App& app = ctx.app;
    auto preparing = prepare_session(ctx, id, fps_bench, instant);
    CO_TRY_AWAIT(Prepared prepared, std::move(preparing));
    const fs::path& dir = prepared.dir;
    std::shared_ptr<GameLink> link = prepared.link.link;

    LaunchOptions options;
    options.account = prepared.account;
    options.memory_mb = prepared.meta.memory_mb;
    options.app_cds = prepared.meta.app_cds;
    options.gc = prepared.meta.gc.empty() ? "auto" : prepared.meta.gc;
    options.java_override = prepared.java;
    options.extra_jvm_args = prepared.jvm_args;
    options.extra_game_args = std::move(extra_game_args);
    options.env = prepared.link.env;
    options.marks_file = prepared.markers;
    options.data_dir = app.data_dir;
    options.online_base = app.endpoints.online_base;
    options.clock = app.clock;

    // Once "starting" is out, a start that fails is answered with "exited" and its error. A
    // failure in the preparation above comes before it and reaches only the caller. A hidden start
    // sends neither.
    if (!instant) emit_state(ctx.shell, id, "starting", std::nullopt);

    // An abnormal end of the job sends no event, but the link goes with it.
    auto first = start_off_workers(ctx, dir, options);
    auto outcome = co_await std::move(first);
    if (!outcome) {
        close_launch_link(app, id, link);
        co_return fail(std::move(outcome).error());
    }
    Result<StartedGame> started = std::move(*outcome);
    bool mendable = !started && started.error().kind() == ErrorKind::game_files_damaged;
    if (mendable) {
        // Files lost or changed since the install are installed again at once;
        // an instance never installed waits for the player's Repair, which
        // shows its progress.
        auto looking = offload(ctx.runtime.blocking(), [dir] { return has_instance_spec(dir); });
        auto installed = co_await std::move(looking);
        mendable = installed && *installed;
    }
    // Runs at most once: if the second start reports damaged files again, that error goes to the
    // player.
    if (mendable) {
        auto repairing = repair_instance(ctx, dir);
        auto repaired = co_await std::move(repairing);
        if (!repaired) {
            started = fail(repair_failure(std::move(repaired).error()));
        } else {
            auto second = start_off_workers(ctx, dir, options);
            auto retried = co_await std::move(second);
            if (!retried) {
                close_launch_link(app, id, link);
                co_return fail(std::move(retried).error());
            }
            started = std::move(*retried);
        }
    }
    // Reached by a failed first start, a failed repair and a failed second start alike.
    if (!started) {
        close_launch_link(app, id, link);
        if (!instant) emit_state(ctx.shell, id, "exited", started.error());
        co_return fail(std::move(started).error());
    }

    // A reference into `started`, which has to live to the end of the session: while it does, the
    // gate holds the game and a quit can still put it down.
    LaunchedGame& game = started->game;
    std::shared_ptr<RunningGame> handle = started->handle;
    std::shared_ptr<std::atomic<std::uint64_t>> shown_ms;
    // Zero means still hidden. take_warm_game stores the time of the Play press here, and the
    // watcher shares the same value.
    if (instant) shown_ms = std::make_shared<std::atomic<std::uint64_t>>(0);
    register_game(app, id, prepared.meta, handle, game.started_ms, shown_ms);
    // Comes before the pipes are read and the watcher starts, since emptying the history later
    // would drop lines of this game.
    app.games.start_log(id);
    auto output = std::make_shared<OutputLines>();

    // The game exists by now: a log that cannot be made must not leave it
    // running unwatched.
    auto log = open_launch_log(dir / "logs" / launch_log_file);
    if (!log) {
        auto putting_down = offload(ctx.runtime.blocking(), [handle] { return put_down(*handle); });
        if (auto down = co_await std::move(putting_down); !down)
            std::fprintf(stderr, "game not stopped: %s\n", down.error().text().c_str());
        // Only after the kill, so the instance does not count as closed while its process may
        // still use the files.
        unregister_game(app, id, handle, instant);
        // The presence is shared by all games, so it is cleared only when no other one runs; this
        // has to follow the removal above.
        if (!instant && !app.games.any_running()) clear_presence_game(app);
        close_launch_link(app, id, link);
        if (!instant) emit_state(ctx.shell, id, "exited", log.error());
        co_return fail(std::move(log).error());
    }
    for (OwnedFd* pipe : {&game.child.stdout_pipe, &game.child.stderr_pipe})
        if (*pipe) {
            {
                // Counted here and not in the new thread, so the count is already complete when
                // the watcher receives `output`.
                std::lock_guard guard(output->lock);
                ++output->open_streams;
            }
            // Detached, so it may outlast this session: it owns its pipe and has its own copies of
            // the output handle and the log.
            std::thread(copy_game_output, std::move(*pipe), output, *log).detach();
        }

    // Milliseconds since the start began: started at 1000, checked at 1180 and spawned at 1240
    // gives 180 and 240. For a hidden game they are not sent here and travel only in the watch.
    std::vector<LaunchMark> marks = {{"checked", after(game.checked_ms, game.started_ms)},
                                     {"spawned", after(game.spawned_ms, game.started_ms)}};
    if (!instant) {
        for (const auto& [name, ms] : marks) send_event(ctx.shell, Event::game_mark, game_mark_json({id, name, ms}));
        emit_state(ctx.shell, id, "running", std::nullopt);
        // A benchmark leaves the launcher's window as it is.
        if (!fps_bench) minimize_for_play(app, ctx.shell);
    }

    GameWatch watch{id,    dir,       handle,   output, prepared.markers, game.started_ms, game.spawned_ms,
                    marks, fps_bench, shown_ms, link};
    if (!start_watcher(ctx, std::move(watch))) {
        // The launcher is quitting: a game that nothing would watch is not left running.
        auto putting_down = offload(ctx.runtime.blocking(), [handle] { put_down_quietly(*handle); });
        (void)co_await std::move(putting_down);
        // The same order as after a failed log: end the process, take it out of the sessions, then
        // clear the presence and close the link.
        unregister_game(app, id, handle, instant);
        if (!instant && !app.games.any_running()) clear_presence_game(app);
        close_launch_link(app, id, link);
        co_return fail(launcher_quitting_text, ErrorKind::cancelled);
    }
    // On this return `started` goes and the gate lets go of the game, which from now on outlives a
    // quit of the launcher.
    co_return Status{};
}

}  // namespace corvanel
