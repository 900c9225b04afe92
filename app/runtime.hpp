// The asynchronous runtime: a worker pool for commands, tasks and timers, and
// a separate blocking pool for file and archive work. One per run, owned by
// the back end; core's blocking helpers use its blocking pool while it lives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "core/support/blocking.hpp"
#include "core/support/error.hpp"

namespace corvanel {

struct RuntimeOptions {
    std::size_t workers = 0;   // 0: one per processor, at least 4
    std::size_t blocking = 0;  // 0: 32
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    // Waits for the jobs already handed in, then joins both pools.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::thread_pool& workers() { return workers_; }
    asio::thread_pool& blocking() { return blocking_; }

    // Runs `job` on a worker thread, later.
    template <class F>
    void post(F&& job) {
        asio::post(workers_, std::forward<F>(job));
    }
    // Runs `job` on the blocking pool, later.
    template <class F>
    void post_blocking(F&& job) {
        asio::post(blocking_, std::forward<F>(job));
    }

    // Runs `job` on the blocking pool and waits for its result (see run_blocking
    // in core/support/blocking.hpp); a job that throws gives its breakdown as an error.
    template <class F>
    auto run_blocking(F&& job) {
        return corvanel::run_blocking(std::forward<F>(job));
    }

    // Runs `job` on a worker thread once `delay` has passed.
    void after(std::chrono::milliseconds delay, std::function<void()> job);

    // Joins both pools early (the exit path); later posts are dropped.
    void stop();

private:
    asio::thread_pool workers_;
    asio::thread_pool blocking_;
    bool stopped_ = false;
};

// An asynchronous lock: one holder at a time, waiters served in the order they
// asked. `lock_async` never blocks a thread: the continuation runs (on a worker)
// once the turn comes, holding the lock until its guard is released. `lock`
// waits on the calling thread for code that is already synchronous.
class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* owner) : owner_(owner) {}
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        ~Guard() { release(); }
        void release() {
            if (auto* owner = std::exchange(owner_, nullptr)) owner->unlock();
        }
        bool owns() const { return owner_ != nullptr; }

    private:
        AsyncMutex* owner_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    // The continuation is posted to `runtime`'s workers when the lock is its.
    void lock_async(Runtime& runtime, std::function<void(Guard)> then);
    Guard lock();
    bool is_locked() const;

private:
    void unlock();

    mutable std::mutex state_lock_;
    bool held_ = false;
    std::deque<std::function<void()>> waiters_;  // each grants the lock to one waiter
};

}  // namespace corvanel
