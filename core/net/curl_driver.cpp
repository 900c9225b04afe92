/*
 * Runs many libcurl transfers on one thread. Other threads reach it through launch(), post() and
 * shut_down(), which share the inbox and stopping_ under inbox_lock_. Each turn of the loop
 * empties the inbox, begins new operations, runs jobs and due timers, moves the transfers on and
 * reports those that ended, then sleeps in the poll. Transfers, timers and running operations have
 * no lock, so add(), after() and finished() belong on the loop's thread.
 */
#include "core/net/curl_driver.hpp"

#include <algorithm>

namespace corvanel {

namespace {

// The longest sleep between two looks at the timers; libcurl's own timeouts
// shorten it.
constexpr int idle_poll_ms = 1000;

}  // namespace

CurlDriver::CurlDriver() {
    multi_ = curl_multi_init();
    if (!multi_) return;
    // Transfers to one host share its HTTP/2 connection.
    curl_multi_setopt(multi_, CURLMOPT_PIPELINING, static_cast<long>(CURLPIPE_MULTIPLEX));
    thread_ = std::thread([this] { loop(); });
}

CurlDriver::~CurlDriver() {
    shut_down();
    // Only after the join, as the loop uses multi_ until it ends.
    if (multi_) curl_multi_cleanup(multi_);
}

void CurlDriver::launch(std::shared_ptr<Operation> operation) {
    {
        std::lock_guard guard(inbox_lock_);
        if (!stopping_ && multi_) {
            // Before the push: wake_locked() wakes the loop only when the inbox is still empty.
            wake_locked();
            launched_.push_back(std::move(operation));
            return;
        }
    }
    // Outside the lock, on the caller's thread, so abandon() may itself call post() without
    // deadlock.
    operation->abandon();
}

void CurlDriver::post(std::function<void()> job) {
    std::lock_guard guard(inbox_lock_);
    if (stopping_ || !multi_) return;
    wake_locked();
    jobs_.push_back(std::move(job));
}

void CurlDriver::wake_locked() {
    // An inbox with something in it has had its wake-up, and the loop takes all of it after the poll that ends.
    if (launched_.empty() && jobs_.empty()) curl_multi_wakeup(multi_);
}

void CurlDriver::shut_down() {
    {
        std::lock_guard guard(inbox_lock_);
        stopping_ = true;
        if (multi_) curl_multi_wakeup(multi_);
    }
    if (thread_.joinable()) thread_.join();
}

void CurlDriver::add(CURL* easy, TransferEnd end) {
    if (curl_multi_add_handle(multi_, easy) != CURLM_OK) {
        // On failure `end` runs before add() returns, so callers must be ready for that.
        end(CURLE_FAILED_INIT);
        return;
    }
    transfers_.emplace(easy, std::move(end));
}

void CurlDriver::after(Clock::duration delay, std::function<void()> job) {
    timers_.emplace(Clock::now() + delay, std::move(job));
}

void CurlDriver::finished(Operation& operation) { operations_.erase(&operation); }

void CurlDriver::loop() {
    for (;;) {
        std::vector<std::shared_ptr<Operation>> launched;
        std::vector<std::function<void()>> jobs;
        {
            std::lock_guard guard(inbox_lock_);
            if (stopping_) break;
            launched.swap(launched_);
            jobs.swap(jobs_);
        }
        for (auto& operation : launched) {
            Operation& started = *operation;
            // Stored before begin(), because the operation may call finished() from inside it.
            // This entry keeps it alive until then.
            operations_.emplace(&started, std::move(operation));
            started.begin(*this);
        }
        for (auto& job : jobs) job();
        run_due_timers();
        int running = 0;
        curl_multi_perform(multi_, &running);
        collect_ended();
        // A wake-up that came while this thread was busy makes the poll return at once.
        curl_multi_poll(multi_, nullptr, 0, poll_timeout_ms(), nullptr);
    }
    end_everything();
}

void CurlDriver::run_due_timers() {
    auto now = Clock::now();
    while (!timers_.empty() && timers_.begin()->first <= now) {
        auto job = std::move(timers_.begin()->second);
        // Taken out before it runs, since the job may call after() and change timers_.
        timers_.erase(timers_.begin());
        job();
    }
}

void CurlDriver::collect_ended() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        CURL* easy = message->easy_handle;
        CURLcode code = message->data.result;
        // The message is invalid once its handle is removed, hence the copies above.
        curl_multi_remove_handle(multi_, easy);
        auto it = transfers_.find(easy);
        if (it == transfers_.end()) continue;
        TransferEnd end = std::move(it->second);
        transfers_.erase(it);
        end(code);
    }
}

int CurlDriver::poll_timeout_ms() const {
    if (timers_.empty()) return idle_poll_ms;
    // Rounded up, so 0.3 ms left sleeps 1 ms instead of spinning at 0. An overdue timer gives 0,
    // and 2500 ms is cut to 1000.
    auto due = std::chrono::ceil<std::chrono::milliseconds>(timers_.begin()->first - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(due, 0, idle_poll_ms));
}

void CurlDriver::end_everything() {
    // The end callbacks are dropped uncalled; their operations hear abandon() instead.
    for (auto& [easy, end] : transfers_) curl_multi_remove_handle(multi_, easy);
    transfers_.clear();
    timers_.clear();
    std::vector<std::shared_ptr<Operation>> left;
    std::vector<std::function<void()>> dropped;  // destroyed outside the lock
    {
        std::lock_guard guard(inbox_lock_);
        left.swap(launched_);
        dropped.swap(jobs_);
    }
    for (auto& [raw, operation] : operations_) left.push_back(std::move(operation));
    // Emptied before abandon(), so a finished() call from there erases nothing while `left` still
    // holds the operation.
    operations_.clear();
    for (auto& operation : left) operation->abandon();
}

}  // namespace corvanel
