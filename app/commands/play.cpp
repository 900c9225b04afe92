#include "app/commands/play.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "app/command_tables.hpp"
#include "app/instant.hpp"
#include "app/launch/launch.hpp"
#include "core/instances/list.hpp"
#include "core/launch/game_output.hpp"
#include "core/launch/process.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

Async<Result<Json>> launch_reply(CommandContext& ctx, std::string id, bool fps_bench) {
    auto launching = launch(ctx, std::move(id), fps_bench);
    CO_CHECK_AWAIT(std::move(launching));
    co_return Json(nullptr);
}

// Reads backwards until the bytes after some line feed hold `count` whole
// lines, or the file's start.
std::string read_tail(int fd, std::size_t count) {
    constexpr std::size_t chunk = 64 * 1024;
    off_t end = ::lseek(fd, 0, SEEK_END);
    if (end <= 0) return {};
    std::string tail;
    off_t at = end;
    std::size_t feeds = 0;
    bool ends_with_feed = false;
    bool first = true;
    while (at > 0) {
        std::size_t want = std::min<std::size_t>(chunk, static_cast<std::size_t>(at));
        std::string block(want, '\0');
        ssize_t got = ::pread(fd, block.data(), want, at - static_cast<off_t>(want));
        if (got != static_cast<ssize_t>(want)) return {};
        at -= static_cast<off_t>(want);
        if (first) {
            ends_with_feed = block.back() == '\n';
            first = false;
        }
        feeds += static_cast<std::size_t>(std::count(block.begin(), block.end(), '\n'));
        tail.insert(0, block);
        // `count` lines need `count` feeds before them once the final feed is set aside.
        if (feeds - (ends_with_feed ? 1 : 0) >= count) break;
    }
    return tail;
}

}  // namespace

std::vector<std::string> file_tail_lines(const std::filesystem::path& file, std::size_t count) {
    OwnedFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return {};
    std::string bytes = read_tail(fd.get(), count);
    std::vector<std::string> lines;
    std::string_view rest(bytes);
    while (!rest.empty()) {
        auto feed = rest.find('\n');
        std::string_view line = rest.substr(0, feed);
        if (feed != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(to_valid_utf8(line));
        rest = feed == std::string_view::npos ? std::string_view() : rest.substr(feed + 1);
    }
    if (lines.size() > count) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    return lines;
}

namespace {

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
    App& app = ctx.app;
    std::shared_ptr<RunningGame> game;
    {
        std::lock_guard guard(app.running_lock);
        auto found = app.running.find(id);
        if (found == app.running.end()) return Json(nullptr);
        game = found->second;
    }
    {
        std::lock_guard guard(app.stopped_lock);
        app.stopped.insert(id);
    }
    std::lock_guard guard(game->lock);
    TRY(game->child.kill());
    return Json(nullptr);
}

// The lines of the instance's game in this run of the launcher, else the end of
// its last launch log; at most 5000, oldest first.
Result<std::vector<std::string>> game_log(CommandContext& ctx, const std::string& id) {
    App& app = ctx.app;
    {
        std::lock_guard guard(app.game_logs_lock);
        if (auto found = app.game_logs.find(id); found != app.game_logs.end())
            return std::vector<std::string>(found->second.begin(), found->second.end());
    }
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
