// The game commands: Play, the FPS benchmark, stopping a game and its log.
#pragma once

#include <string>
#include <vector>

#include "app/command_plumbing.hpp"

namespace corvanel {

Async<Result<Json>> launch_instance(CommandContext& ctx, std::string id);
Async<Result<Json>> run_fps_bench(CommandContext& ctx, std::string id);

// SIGKILL to the instance's game; its watcher sees the end and counts it as
// stopped by the player. Nothing when no game runs.
Result<Json> stop_instance(CommandContext& ctx, const std::string& id);

// The lines of the instance's game in this run of the launcher, else the end of
// its last launch log; at most 5000, oldest first.
Result<std::vector<std::string>> game_log(CommandContext& ctx, const std::string& id);

// The last `count` lines of a file, read from its end: split at line feeds
// (one carriage return before each dropped), lossy UTF-8, a last line without
// a line feed kept. Empty when the file cannot be read.
std::vector<std::string> file_tail_lines(const std::filesystem::path& file, std::size_t count);

}  // namespace corvanel
