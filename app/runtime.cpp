#include "app/runtime.hpp"

#include <algorithm>
#include <thread>

#include <asio/experimental/as_tuple.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace corvanel {

namespace {

using namespace std::chrono_literals;

std::size_t worker_count(std::size_t asked) {
    if (asked) return asked;
    return std::max<std::size_t>(4, std::thread::hardware_concurrency());
}

std::size_t blocking_count(std::size_t asked) { return asked ? asked : 32; }

// True once `threads` jobs posted on `pool` have all been running at one
// moment: every job queued before them has ended by then. A round that cannot
// gather them all (a job waiting on one queued behind the probes) lets them go
// and tries again.
bool gather(asio::thread_pool& pool, std::size_t threads, std::chrono::steady_clock::time_point until) {
    struct Round {
        std::mutex lock;
        std::condition_variable changed;
        std::size_t arrived = 0;
        bool released = false;
    };
    while (std::chrono::steady_clock::now() < until) {
        auto round = std::make_shared<Round>();
        for (std::size_t i = 0; i < threads; ++i)
            asio::post(pool, [round] {
                std::unique_lock guard(round->lock);
                ++round->arrived;
                round->changed.notify_all();
                round->changed.wait(guard, [&] { return round->released; });
            });
        std::unique_lock guard(round->lock);
        bool all = round->changed.wait_until(guard, std::min(until, std::chrono::steady_clock::now() + 100ms),
                                             [&] { return round->arrived == threads; });
        round->released = true;
        round->changed.notify_all();
        if (all) return true;
    }
    return false;
}

}  // namespace

Runtime::Runtime(RuntimeOptions options)
    : options_(options),
      worker_threads_(worker_count(options.workers)),
      blocking_threads_(blocking_count(options.blocking)),
      workers_(worker_threads_),
      blocking_(blocking_threads_) {}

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
    // Timers not yet due are dropped too (outside the lock: what they hold may
    // let go of an in_flight() handle).
    std::multimap<std::chrono::milliseconds, Completion<>> dropped;
    {
        std::lock_guard guard(clock_lock_);
        dropped.swap(timers_);
    }
    dropped.clear();
    blocking_.join();
}

void Runtime::after(std::chrono::milliseconds delay, std::function<void()> job) {
    if (options_.manual_clock) return add_timer(delay, Completion<>(asio::bind_executor(control_, std::move(job))));
    auto timer = std::make_shared<asio::steady_timer>(control_.get_executor(), delay);
    timer->async_wait([timer, job = std::move(job)](const std::error_code& ec) {
        if (!ec) job();
    });
}

Async<void> Runtime::sleep(std::chrono::milliseconds delay) {
    if (options_.manual_clock) {
        auto due = asio::async_initiate<decltype(asio::use_awaitable), void()>(
            [this, delay](auto handler) { add_timer(delay, Completion<>(std::move(handler))); }, asio::use_awaitable);
        co_await std::move(due);
        co_return;
    }
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, delay);
    // A cut-short wait (the runtime stopping) ends the pause early; nothing throws.
    auto waiting = timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    (void)co_await std::move(waiting);
}

void Runtime::add_timer(std::chrono::milliseconds delay, Completion<> fire) {
    {
        std::lock_guard guard(clock_lock_);
        timers_.emplace(manual_now_ + delay, std::move(fire));
    }
    rest_changed_.notify_all();
}

std::shared_ptr<void> Runtime::in_flight() {
    {
        std::lock_guard guard(clock_lock_);
        ++in_flight_;
    }
    return std::shared_ptr<void>(nullptr, [this](void*) {
        {
            std::lock_guard guard(clock_lock_);
            --in_flight_;
        }
        rest_changed_.notify_all();
    });
}

bool Runtime::settle(std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // At rest twice in a row: what the last job in flight queued as it ended has run too.
    bool at_rest_before = false;
    while (std::chrono::steady_clock::now() < until) {
        if (!gather(control_, 1, until) || !gather(workers_, worker_threads_, until) ||
            !gather(blocking_, blocking_threads_, until))
            return false;
        Completion<> due;
        {
            std::unique_lock guard(clock_lock_);
            if (!timers_.empty()) {
                auto first = timers_.begin();
                manual_now_ = std::max(manual_now_, first->first);
                due = std::move(first->second);
                timers_.erase(first);
            } else if (in_flight_ == 0) {
                if (at_rest_before) return true;
                at_rest_before = true;
                continue;
            } else {
                // A job in flight waits on something outside (a process, the
                // network): look again once one ends or a timer is set.
                rest_changed_.wait_for(guard, 10ms);
            }
        }
        at_rest_before = false;
        if (due) due();
    }
    return false;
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
