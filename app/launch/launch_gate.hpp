// The games between the start of their process and their watcher. The exit
// closes the gate: no game starts after that, and one started but not yet
// handed to its watcher is put down, so a launch under way at the exit never
// leaves a game that nothing watches.
#pragma once

#include <memory>
#include <mutex>
#include <vector>

namespace corvanel {

struct RunningGame;

inline constexpr const char* launcher_quitting_text = "The launcher is quitting.";

class LaunchGate {
public:
    // False once the launcher is quitting: no game may start.
    bool is_open() const;
    // Holds a game whose process has just started until release(); false once
    // the gate has closed, and the caller then puts the game down.
    bool hold(std::shared_ptr<RunningGame> game);
    // Its watcher has the game now, or it was put down.
    void release(const std::shared_ptr<RunningGame>& game);
    // No game starts from now on; the games held, for the exit to put down.
    std::vector<std::shared_ptr<RunningGame>> close();

private:
    mutable std::mutex lock_;
    bool closed_ = false;
    std::vector<std::shared_ptr<RunningGame>> held_;
};

}  // namespace corvanel
