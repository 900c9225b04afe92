// The threads of the game watchers. Each touches the App, its shell and its
// runtime until it ends, so the exit stops and joins every one of them before
// those go; the games themselves go on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <thread>

namespace corvanel {

class GameWatchers {
public:
    GameWatchers() = default;
    ~GameWatchers() { stop_all(); }
    GameWatchers(const GameWatchers&) = delete;
    GameWatchers& operator=(const GameWatchers&) = delete;

    // Runs `body` on a thread of its own. Once the watchers are stopping it runs
    // nothing and returns false.
    bool start(std::function<void()> body);

    // Waits `period`, or less when the watchers are told to stop; true once they are.
    bool pause(std::chrono::milliseconds period);
    bool stopping() const;

    // Tells every watcher to stop, wakes it and waits until each has ended.
    void stop_all();

    // Watchers whose body has not returned yet.
    std::size_t running() const;

private:
    struct Watcher {
        std::thread thread;
        bool done = false;  // under lock_
    };
    void join_finished();

    mutable std::mutex lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::list<Watcher> watchers_;  // a list: each thread holds its own entry
};

}  // namespace corvanel
