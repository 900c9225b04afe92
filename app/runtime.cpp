#include "app/runtime.hpp"

#include <algorithm>
#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace corvanel {

namespace {

std::size_t worker_count(std::size_t asked) {
    if (asked) return asked;
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : options_(options), workers_(worker_count(options.workers)), blocking_(options.blocking ? options.blocking : 32) {}

Runtime::~Runtime() { stop(); }

void Runtime::stop() {
    if (stopped_) return;
    stopped_ = true;
    // Pending commands and timers (progress forwarders) are dropped; work on the
    // blocking pool runs to its end, since a running job may wait on jobs queued behind it.
    workers_.stop();
    control_.stop();
    workers_.join();
    control_.join();
    blocking_.join();
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> job) {
    auto timer = std::make_shared<asio::steady_timer>(control_.get_executor(), delay);
    timer->async_wait([timer, job = std::move(job)](const std::error_code& ec) {
        if (!ec) job();
    });
}

Async<void> Runtime::sleep(std::chrono::milliseconds delay) {
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, delay / std::max<std::uint32_t>(1, options_.delay_divisor));
    // A cut-short wait (the runtime stopping) ends the pause early; nothing throws.
    auto waiting = timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    (void)co_await std::move(waiting);
}

Async<AsyncMutex::Guard> AsyncMutex::acquire() {
    auto taking = async_acquire(asio::use_awaitable);
    co_return co_await std::move(taking);
}

void AsyncMutex::lock_async(Runtime& runtime, std::function<void(Guard)> then) {
    async_acquire(asio::bind_executor(runtime.control(), std::move(then)));
}

void AsyncMutex::enqueue(Completion<Guard> waiter) {
    {
        std::lock_guard guard(state_lock_);
        if (held_) {
            waiters_.push_back(std::move(waiter));
            return;
        }
        held_ = true;
    }
    waiter(Guard(this));
}

bool AsyncMutex::is_locked() const {
    std::lock_guard guard(state_lock_);
    return held_;
}

void AsyncMutex::drop_waiters() {
    std::deque<Completion<Guard>> dropped;
    std::lock_guard guard(state_lock_);
    dropped.swap(waiters_);
}

void AsyncMutex::unlock() {
    Completion<Guard> next;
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
    next(Guard(this));
}

}  // namespace corvanel
