// The game session of the whole run: which instances' games are starting or
// running, which the player stopped, the lines each game wrote in this run,
// the pre-started game and the game links. One owner with its locks inside, so
// "is this instance's game running or starting" is decided in one place.
#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/launch/warm_game.hpp"
#include "core/support/error.hpp"

namespace corvanel {

struct RunningGame;
struct GameLink;

class GameSessions {
public:
    // Running: its process has started and is in the running map.
    bool is_running(const std::string& id) const;
    // Active: running, or a launch of it is under way.
    bool is_active(const std::string& id) const;
    bool any_running() const;
    bool any_active() const;
    std::set<std::string> running_ids() const;
    std::set<std::string> starting_ids() const;
    // The instance's running game; none when it does not run.
    std::shared_ptr<RunningGame> running_game(const std::string& id) const;

    // Marks a launch of the instance under way; false (and nothing marked)
    // while its game already starts or runs.
    bool begin_start(const std::string& id);
    void end_start(const std::string& id);

    void add_running(const std::string& id, std::shared_ptr<RunningGame> game);
    // Takes the instance out of running while `game` is still its game there
    // (a newer launch keeps its own); true when it did.
    bool remove_running(const std::string& id, const std::shared_ptr<RunningGame>& game);

    // The instance's running game, marked as stopped by the player; none (and
    // nothing marked) when it does not run.
    std::shared_ptr<RunningGame> mark_stopped(const std::string& id);
    // SIGKILL to the instance's game, marked as stopped by the player; nothing
    // when it does not run.
    Status stop_game(const std::string& id);
    // Whether the player stopped the instance's game; clears the mark.
    bool take_stopped(const std::string& id);
    std::set<std::string> stopped_ids() const;

    // The lines of the instance's game in this run, oldest first, the last
    // game_log_history_lines kept. A launch starts an empty history.
    void start_log(const std::string& id);
    void add_log_lines(const std::string& id, const std::vector<std::string>& lines);
    // Every line kept; none when no game of the instance ran in this run.
    std::optional<std::vector<std::string>> log(const std::string& id) const;
    std::vector<std::string> last_log_lines(const std::string& id, std::size_t count) const;

    // The pre-started game's slot: one at most.
    bool has_warm() const;
    std::optional<WarmGame> warm() const;
    // Puts `warm` in the slot; one there before is let go.
    void put_warm(WarmGame warm);
    std::optional<WarmGame> take_warm();
    // Empties the slot while it holds `game`; true when it did.
    bool take_warm_if(const std::shared_ptr<RunningGame>& game);
    // Kills the pre-started game and drops its link; nothing when there is none.
    void stop_warm();

    // The instance's game link, replacing (and so closing) an older one.
    void set_link(const std::string& id, std::shared_ptr<GameLink> link);
    // Drops the instance's link while it is still `link`.
    void drop_link_if(const std::string& id, const std::shared_ptr<GameLink>& link);
    void drop_link(const std::string& id);
    std::shared_ptr<GameLink> link(const std::string& id) const;
    std::size_t link_count() const;
    // Every link, at the program's exit.
    void drop_all_links();

    // Nothing recorded at all, as in a run where no game started.
    bool empty() const;

private:
    // Starting and running share a lock, so a start is refused or begun in one step.
    mutable std::mutex running_lock_;
    std::map<std::string, std::shared_ptr<RunningGame>> running_;
    std::set<std::string> starting_;

    mutable std::mutex stopped_lock_;
    std::set<std::string> stopped_;

    mutable std::mutex logs_lock_;
    std::map<std::string, std::deque<std::string>> logs_;

    mutable std::mutex warm_lock_;
    std::optional<WarmGame> warm_;

    mutable std::mutex links_lock_;
    std::map<std::string, std::shared_ptr<GameLink>> links_;
};

}  // namespace corvanel
