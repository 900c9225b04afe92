#include "app/runtime.hpp"

#include <algorithm>
#include <future>
#include <thread>

namespace corvanel {

namespace {

std::size_t worker_count(std::size_t asked) {
    if (asked) return asked;
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : workers_(worker_count(options.workers)), blocking_(options.blocking ? options.blocking : 32) {
    set_blocking_pool(&blocking_);
}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    if (stopped_) return;
    stopped_ = true;
    workers_.join();
    blocking_.join();
    if (&blocking_pool() == &blocking_) set_blocking_pool(nullptr);
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> job) {
    auto timer = std::make_shared<asio::steady_timer>(workers_.get_executor(), delay);
    timer->async_wait([timer, job = std::move(job)](const std::error_code& ec) {
        if (!ec) job();
    });
}

void AsyncMutex::lock_async(Runtime& runtime, std::function<void(Guard)> then) {
    auto grant = [this, &runtime, then = std::move(then)]() mutable {
        runtime.post([this, then = std::move(then)]() mutable { then(Guard(this)); });
    };
    {
        std::lock_guard guard(state_lock_);
        if (held_) {
            waiters_.push_back(std::move(grant));
            return;
        }
        held_ = true;
    }
    grant();
}

AsyncMutex::Guard AsyncMutex::lock() {
    std::promise<void> granted;
    auto turn = granted.get_future();
    {
        std::lock_guard guard(state_lock_);
        if (!held_) {
            held_ = true;
            return Guard(this);
        }
        waiters_.push_back([&granted] { granted.set_value(); });
    }
    turn.wait();
    return Guard(this);
}

bool AsyncMutex::is_locked() const {
    std::lock_guard guard(state_lock_);
    return held_;
}

void AsyncMutex::unlock() {
    std::function<void()> next;
    {
        std::lock_guard guard(state_lock_);
        if (waiters_.empty()) {
            held_ = false;
            return;
        }
        // The lock passes straight to the next waiter; it stays held.
        next = std::move(waiters_.front());
        waiters_.pop_front();
    }
    next();
}

}  // namespace corvanel
