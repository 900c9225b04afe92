// The watcher of one started game: while it runs, its output goes to the
// interface and its start-up marks become "game-mark" events; once it ended,
// the play is settled (crash analysis, synced settings, play record, recent
// servers, benchmark result), the game leaves the App's records, and the
// interface hears "game-state" "exited".
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/instances/crash_records.hpp"
#include "core/instances/launch_records.hpp"
#include "core/launch/game_output.hpp"
#include "core/launch/process.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct App;
class Shell;
class Runtime;
struct GameLink;

inline constexpr std::chrono::milliseconds watch_period{100};
// Once the game has ended, the watcher waits for its output readers to reach
// the pipes' end, however late a loaded machine lets them run; only a process
// the game left behind, still holding a pipe open, makes it go on after this.
inline constexpr std::chrono::milliseconds exit_output_grace{2000};
inline constexpr std::size_t crash_output_lines = 400;

// The payload of "game-state", keys in this order; `crash` is left out when
// there is no diagnosis. An error goes out as a rejection's does ("error",
// "kind", and where known "said" and "wait_s"), so the page offers the same
// way out after Play as after any command.
struct GameStatePayload {
    std::string id;
    std::string state;  // "starting", "running" or "exited"
    std::optional<int> code;
    std::optional<Error> error;
    std::optional<Diagnosis> crash;
};
Json game_state_json(const GameStatePayload& payload);

// {"id", "ms", "name"}, as every generic payload, keys in byte order.
struct GameMarkPayload {
    std::string id;
    std::string name;
    std::uint64_t ms = 0;
};
Json game_mark_json(const GameMarkPayload& payload);

// {"id", "lines"}: lines oldest first.
struct GameLogPayload {
    std::string id;
    std::vector<std::string> lines;
};
Json game_log_json(const GameLogPayload& payload);

// {"id", "result"}: the result object, or null.
struct FpsResultPayload {
    std::string id;
    std::optional<FpsResult> result;
};
Json fps_result_json(const FpsResultPayload& payload);

struct GameWatch {
    std::string id;
    fs::path instance_dir;
    std::shared_ptr<RunningGame> game;
    std::shared_ptr<OutputLines> output;
    fs::path markers;
    std::uint64_t started_ms = 0;
    std::uint64_t spawned_ms = 0;
    std::vector<LaunchMark> marks;  // "checked" and "spawned" so far
    bool fps_bench = false;
    // A pre-started game: 0 while hidden, the Play press once shown.
    std::shared_ptr<std::atomic<std::uint64_t>> shown_ms;
    // This run's game link; the watcher closes it unless a newer one replaced it.
    std::shared_ptr<GameLink> link;
    // Tests only: called at the end of each turn while the game runs, with the
    // marks taken so far (what the turn sent, it has sent by then).
    std::function<void(const std::vector<LaunchMark>&)> turn_done = {};
    // The clock the wait for the last lines is measured on; tests move it by hand.
    std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

// The body of the game's watcher thread (see GameWatchers); returns once the
// play is settled, or at its next turn when the launcher quits, leaving the
// game running.
void watch_game(App& app, Shell& shell, Runtime& runtime, GameWatch watch);

}  // namespace corvanel
