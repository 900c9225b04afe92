/*
 * One mutex covers both the closed flag and the held games, so a game is either held in time for
 * close() to return it or refused by hold(); none slips between the two.
 */
#include "app/launch/launch_gate.hpp"

#include <algorithm>
#include <utility>

namespace corvanel {

bool LaunchGate::is_open() const {
    std::lock_guard guard(lock_);
    return !closed_;
}

bool LaunchGate::hold(std::shared_ptr<RunningGame> game) {
    std::lock_guard guard(lock_);
    if (closed_) return false;
    held_.push_back(std::move(game));
    return true;
}

void LaunchGate::release(const std::shared_ptr<RunningGame>& game) {
    std::lock_guard guard(lock_);
    std::erase(held_, game);
}

std::vector<std::shared_ptr<RunningGame>> LaunchGate::close() {
    std::lock_guard guard(lock_);
    closed_ = true;
    return std::exchange(held_, {});
}

}  // namespace corvanel
