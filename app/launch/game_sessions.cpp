#include "app/launch/game_sessions.hpp"

#include <utility>

#include "core/launch/game_output.hpp"
#include "core/launch/process.hpp"

namespace corvanel {

bool GameSessions::is_running(const std::string& id) const {
    std::lock_guard guard(running_lock_);
    return running_.contains(id);
}

bool GameSessions::is_active(const std::string& id) const {
    std::lock_guard guard(running_lock_);
    return running_.contains(id) || starting_.contains(id);
}

bool GameSessions::any_running() const {
    std::lock_guard guard(running_lock_);
    return !running_.empty();
}

bool GameSessions::any_active() const {
    std::lock_guard guard(running_lock_);
    return !running_.empty() || !starting_.empty();
}

std::set<std::string> GameSessions::running_ids() const {
    std::set<std::string> ids;
    std::lock_guard guard(running_lock_);
    for (const auto& entry : running_) ids.insert(entry.first);
    return ids;
}

std::set<std::string> GameSessions::starting_ids() const {
    std::lock_guard guard(running_lock_);
    return starting_;
}

std::shared_ptr<RunningGame> GameSessions::running_game(const std::string& id) const {
    std::lock_guard guard(running_lock_);
    auto found = running_.find(id);
    return found == running_.end() ? nullptr : found->second;
}

bool GameSessions::begin_start(const std::string& id) {
    std::lock_guard guard(running_lock_);
    if (running_.contains(id)) return false;
    return starting_.insert(id).second;
}

void GameSessions::end_start(const std::string& id) {
    std::lock_guard guard(running_lock_);
    starting_.erase(id);
}

void GameSessions::add_running(const std::string& id, std::shared_ptr<RunningGame> game) {
    std::lock_guard guard(running_lock_);
    running_[id] = std::move(game);
}

bool GameSessions::remove_running(const std::string& id, const std::shared_ptr<RunningGame>& game) {
    std::lock_guard guard(running_lock_);
    auto found = running_.find(id);
    if (found == running_.end() || found->second != game) return false;
    running_.erase(found);
    return true;
}

std::shared_ptr<RunningGame> GameSessions::mark_stopped(const std::string& id) {
    auto game = running_game(id);
    if (!game) return nullptr;
    std::lock_guard guard(stopped_lock_);
    stopped_.insert(id);
    return game;
}

Status GameSessions::stop_game(const std::string& id) {
    auto game = mark_stopped(id);
    if (!game) return {};
    std::lock_guard guard(game->lock);
    return game->child.kill();
}

bool GameSessions::take_stopped(const std::string& id) {
    std::lock_guard guard(stopped_lock_);
    return stopped_.erase(id) > 0;
}

std::set<std::string> GameSessions::stopped_ids() const {
    std::lock_guard guard(stopped_lock_);
    return stopped_;
}

void GameSessions::start_log(const std::string& id) {
    std::lock_guard guard(logs_lock_);
    logs_[id] = {};
}

void GameSessions::add_log_lines(const std::string& id, const std::vector<std::string>& lines) {
    std::lock_guard guard(logs_lock_);
    auto& history = logs_[id];
    history.insert(history.end(), lines.begin(), lines.end());
    while (history.size() > game_log_history_lines) history.pop_front();
}

std::optional<std::vector<std::string>> GameSessions::log(const std::string& id) const {
    std::lock_guard guard(logs_lock_);
    auto found = logs_.find(id);
    if (found == logs_.end()) return std::nullopt;
    return std::vector<std::string>(found->second.begin(), found->second.end());
}

std::vector<std::string> GameSessions::last_log_lines(const std::string& id, std::size_t count) const {
    std::lock_guard guard(logs_lock_);
    auto found = logs_.find(id);
    if (found == logs_.end()) return {};
    const auto& history = found->second;
    auto skip = history.size() > count ? history.size() - count : 0;
    return {history.begin() + static_cast<std::ptrdiff_t>(skip), history.end()};
}

bool GameSessions::has_warm() const {
    std::lock_guard guard(warm_lock_);
    return warm_.has_value();
}

std::optional<WarmGame> GameSessions::warm() const {
    std::lock_guard guard(warm_lock_);
    return warm_;
}

void GameSessions::put_warm(WarmGame warm) {
    std::optional<WarmGame> dropped;  // let go after the lock
    std::lock_guard guard(warm_lock_);
    dropped.swap(warm_);
    warm_ = std::move(warm);
}

std::optional<WarmGame> GameSessions::take_warm() {
    std::optional<WarmGame> taken;
    std::lock_guard guard(warm_lock_);
    taken.swap(warm_);
    return taken;
}

bool GameSessions::take_warm_if(const std::shared_ptr<RunningGame>& game) {
    std::optional<WarmGame> taken;  // let go after the lock
    std::lock_guard guard(warm_lock_);
    if (!warm_ || warm_->child != game) return false;
    taken.swap(warm_);
    return true;
}

void GameSessions::stop_warm() {
    auto taken = take_warm();
    if (!taken) return;
    if (taken->child) {
        std::lock_guard guard(taken->child->lock);
        (void)taken->child->child.kill();  // already reaped: nothing to signal
    }
    // Dropping the link closes its listener and deletes its socket once the
    // killed game's watcher lets go of its own handle too.
    drop_link(taken->id);
}

void GameSessions::set_link(const std::string& id, std::shared_ptr<GameLink> link) {
    std::shared_ptr<GameLink> replaced;  // closed after the lock
    std::lock_guard guard(links_lock_);
    replaced = std::exchange(links_[id], std::move(link));
}

void GameSessions::drop_link_if(const std::string& id, const std::shared_ptr<GameLink>& link) {
    if (!link) return;
    std::shared_ptr<GameLink> removed;  // closed after the lock
    std::lock_guard guard(links_lock_);
    auto found = links_.find(id);
    if (found != links_.end() && found->second == link) {
        removed = std::move(found->second);
        links_.erase(found);
    }
}

void GameSessions::drop_link(const std::string& id) {
    std::shared_ptr<GameLink> removed;  // closed after the lock
    std::lock_guard guard(links_lock_);
    auto found = links_.find(id);
    if (found != links_.end()) {
        removed = std::move(found->second);
        links_.erase(found);
    }
}

std::shared_ptr<GameLink> GameSessions::link(const std::string& id) const {
    std::lock_guard guard(links_lock_);
    auto found = links_.find(id);
    return found == links_.end() ? nullptr : found->second;
}

std::size_t GameSessions::link_count() const {
    std::lock_guard guard(links_lock_);
    return links_.size();
}

void GameSessions::drop_all_links() {
    std::map<std::string, std::shared_ptr<GameLink>> links;  // closed after the lock
    std::lock_guard guard(links_lock_);
    links.swap(links_);
}

bool GameSessions::empty() const {
    if (any_active() || has_warm() || link_count() != 0 || !stopped_ids().empty()) return false;
    std::lock_guard guard(logs_lock_);
    return logs_.empty();
}

}  // namespace corvanel
