#include "app/launch/game_watchers.hpp"

#include <algorithm>
#include <utility>

namespace corvanel {

bool GameWatchers::start(std::function<void()> body) {
    std::lock_guard guard(lock_);
    if (stopping_) return false;
    join_finished();
    Watcher& watcher = watchers_.emplace_back();
    try {
        watcher.thread = std::thread([this, &watcher, body = std::move(body)]() mutable {
            std::function<void()> job;
            job.swap(body);
            job();
            // What the body holds (the game's link among it) goes before the
            // watcher counts as ended.
            job = nullptr;
            std::lock_guard done(lock_);
            watcher.done = true;
        });
    } catch (...) {
        watchers_.pop_back();
        throw;
    }
    return true;
}

bool GameWatchers::pause(std::chrono::milliseconds period) {
    std::unique_lock guard(lock_);
    return wake_.wait_for(guard, period, [this] { return stopping_; });
}

bool GameWatchers::stopping() const {
    std::lock_guard guard(lock_);
    return stopping_;
}

void GameWatchers::stop_all() {
    std::list<Watcher> watchers;
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
        // The entries keep their places, so each thread still finds its own.
        watchers.swap(watchers_);
    }
    wake_.notify_all();
    for (auto& watcher : watchers)
        if (watcher.thread.joinable()) watcher.thread.join();
}

std::size_t GameWatchers::running() const {
    std::lock_guard guard(lock_);
    return static_cast<std::size_t>(
        std::count_if(watchers_.begin(), watchers_.end(), [](const Watcher& w) { return !w.done; }));
}

// A finished thread needs the lock no more, so joining it here cannot wait on us.
void GameWatchers::join_finished() {
    for (auto it = watchers_.begin(); it != watchers_.end();) {
        if (!it->done) {
            ++it;
            continue;
        }
        it->thread.join();
        it = watchers_.erase(it);
    }
}

}  // namespace corvanel
