#include "app/commands/servers.hpp"

#include "app/command_tables.hpp"
#include "app/launch/launch.hpp"
#include "core/servers/jump_in.hpp"
#include "core/servers/ping.hpp"

namespace corvanel {
namespace {

// The one place quick play starts the game, the same start as Play.
Async<Status> launch_into(CommandContext& ctx, std::string id, std::vector<std::string> extra_game_args) {
    auto launching = launch_with_options(ctx, std::move(id), std::move(extra_game_args), false);
    co_return co_await std::move(launching);
}

// The servers and worlds of every instance, newest first, 30 of each.
Result<JumpIn> jump_in(CommandContext& ctx) { return collect_jump_in(ctx.app.data_dir); }

// The server's status; an unreachable or misbehaving server is offline, not a failure.
Async<Result<ServerStatus>> ping_server(CommandContext& ctx, std::string ip) {
    auto pinging = offload(ctx.app.ping_pool.get(), [ip] { return server_list_ping(ip); });
    co_return co_await std::move(pinging);
}

}  // namespace

Async<Result<Json>> play_into_with(CommandContext& ctx, std::string id, std::optional<std::string> server,
                                   std::optional<std::string> world, LaunchWithGameArgs launch) {
    auto game_args = CO_TRY(quick_play_args(server, world));
    CO_CHECK_AWAIT(launch(ctx, std::move(id), std::move(game_args)));
    co_return Json(nullptr);
}

namespace {

Async<Result<Json>> play_into(CommandContext& ctx, std::string id, std::optional<std::string> server,
                              std::optional<std::string> world) {
    auto playing = play_into_with(ctx, std::move(id), std::move(server), std::move(world), launch_into);
    co_return co_await std::move(playing);
}

const CommandSpec server_command_list[] = {
    {"jump_in", Group::blocking, args(), bind(jump_in)},
    {"ping_server", Group::blocking, args("ip"), bind(ping_server)},
    {"play_into", Group::blocking, args("id", "server", "world"), bind(play_into)},
};

}  // namespace

CommandTable server_commands() { return server_command_list; }

}  // namespace corvanel
