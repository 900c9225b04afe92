#include "app/command_tables.hpp"
#include "app/launch/instant.hpp"
#include "app/launch/launch.hpp"
#include "core/instances/list.hpp"
#include "core/launch/file_tail.hpp"
#include "core/launch/game_output.hpp"
#include "core/launch/process.hpp"

namespace corvanel {
namespace {

Async<Result<Json>> launch_reply(CommandContext& ctx, std::string id, bool fps_bench) {
    auto launching = launch(ctx, std::move(id), fps_bench);
    CO_CHECK_AWAIT(std::move(launching));
    co_return Json(nullptr);
}

Async<Result<Json>> launch_instance(CommandContext& ctx, std::string id) {
    auto launching = launch_reply(ctx, std::move(id), false);
    co_return co_await std::move(launching);
}

Async<Result<Json>> run_fps_bench(CommandContext& ctx, std::string id) {
    auto launching = launch_reply(ctx, std::move(id), true);
    co_return co_await std::move(launching);
}

// SIGKILL to the instance's game; its watcher sees the end and counts it as
// stopped by the player. Nothing when no game runs.
Result<Json> stop_instance(CommandContext& ctx, const std::string& id) {
    TRY(ctx.app.games.stop_game(id));
    return Json(nullptr);
}

// The lines of the instance's game in this run of the launcher, else the end of
// its last launch log; at most 5000, oldest first.
Result<std::vector<std::string>> game_log(CommandContext& ctx, const std::string& id) {
    App& app = ctx.app;
    if (auto lines = app.games.log(id)) return std::move(*lines);
    return file_tail_lines(instance_dir(app.data_dir, id) / "logs" / launch_log_file, game_log_history_lines);
}

const CommandSpec play_command_list[] = {
    {"launch_instance", Group::blocking, args("id"), bind(launch_instance)},
    {"stop_instance", Group::worker, args("id"), bind(stop_instance)},
    {"game_log", Group::blocking, args("id"), bind(game_log)},
    {"run_fps_bench", Group::blocking, args("id"), bind(run_fps_bench)},
    {"instant_cool", Group::worker, args(), bind(instant_cool)},
    {"instant_warm", Group::worker, args(), bind(instant_warm)},
};

}  // namespace

CommandTable play_commands() { return play_command_list; }

}  // namespace corvanel
