// The asynchronous runtime: a worker pool for commands and tasks, a separate
// blocking pool for file and archive work, and one control thread for timers
// and lock grants. One per run, owned by the back end.
//
// The program's threads, and who ends each at quit (in this order):
// - main: the GTK loop. Closing the window, SIGTERM, SIGINT or SIGHUP ends the
//   loop; its "shutdown" runs the exit path (on_app_exit through stop_backend)
//   and then ends the back end (GtkShell::stop), before the shell's members go.
// - the game watchers, one per game (App::watchers): on_app_exit stops and
//   joins them, after closing the launch gate (a launch under way starts no
//   game; one started but not yet watched is put down) and killing the warm game.
// - "discord-status", the presence worker (App::presence): on_app_exit stops it,
//   cutting short its fetch and its wait on Discord, and joins it.
// - the curl driver of App::http_client: shut down when the back end goes, so
//   requests in flight end cancelled while their executors are still there;
//   joined with the client. The presence worker's own client lives per fetch.
// - workers and control (this runtime): stopped and joined when the back end
//   goes, right after the client; what was still queued is dropped.
// - blocking (this runtime): joined last; tasks and file jobs that run finish
//   (their network waits have ended cancelled).
// - server pings (App::ping_pool): hold only their address; joined with the App.
// - the game output copiers, two per game: detached on purpose; they hold only
//   the game's pipes, its output queue and its log, nothing of App or the shell.
// - the shell's configuration thread: joined at start-up. GTK, WebKit, GIO and
//   libsecret run threads of their own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <asio/async_result.hpp>
#include <asio/bind_executor.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/thread_pool.hpp>

#include "core/support/async.hpp"
#include "core/support/blocking.hpp"
#include "core/support/error.hpp"

namespace corvanel {

struct RuntimeOptions {
    std::size_t workers = 0;   // 0: one per processor, at least 4
    std::size_t blocking = 0;  // 0: 32
    // The pause between two "task-progress" events of a task.
    std::chrono::milliseconds task_progress_period{250};
    // Pauses (sleep) and timers (after) wait for settle() instead of the time:
    // tests pass the launcher's fixed delays (the warm-up's seconds) at once,
    // and only where they mean to.
    bool manual_clock = false;
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    // Stops the workers and the control thread (pending commands and timers
    // are dropped), lets the blocking pool finish its jobs, and joins them all.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::thread_pool& workers() { return workers_; }
    asio::thread_pool& blocking() { return blocking_; }
    // Timers and lock grants run on a thread of their own, so that neither waits
    // behind command bodies on the workers however busy those are. Its jobs
    // must be short: anything longer is posted on to the workers.
    asio::thread_pool& control() { return control_; }

    const RuntimeOptions& options() const { return options_; }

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

    // Runs `job` on the blocking pool and waits for its result (see run_blocking_on
    // in core/support/blocking.hpp); a job that throws gives its breakdown as an error.
    template <class F>
    auto run_blocking(F&& job) {
        return run_blocking_on(blocking_, std::forward<F>(job));
    }

    // Runs `job` on the control thread once `delay` has passed; a short job only.
    void after(std::chrono::milliseconds delay, std::function<void()> job);

    // Suspends the calling coroutine for `delay`; it resumes on its own
    // executor and holds no thread meanwhile.
    Async<void> sleep(std::chrono::milliseconds delay);

    // Counts a job in flight until the last copy of the handle is dropped:
    // settle() waits for it.
    std::shared_ptr<void> in_flight();

    // Under the manual clock: runs the timers in the order of their time, the
    // next each time the pools have come to rest (a job in flight that waits
    // on something outside sees them pass meanwhile), and returns true once no
    // job is in flight, nothing waits on the workers, the blocking pool or the
    // control thread, and no timer is left; false when that has not come
    // within `limit`.
    bool settle(std::chrono::milliseconds limit);

    // The same, early (the exit path); later posts are dropped.
    void stop();

private:
    void add_timer(std::chrono::milliseconds delay, Completion<> fire);

    RuntimeOptions options_;
    std::size_t worker_threads_;
    std::size_t blocking_threads_;
    // The manual clock, its timers and the jobs in flight; they outlive the
    // pools, whose dropped jobs may still let go of an in_flight() handle.
    std::mutex clock_lock_;
    std::condition_variable rest_changed_;
    std::chrono::milliseconds manual_now_{0};
    std::multimap<std::chrono::milliseconds, Completion<>> timers_;
    std::size_t in_flight_ = 0;
    asio::thread_pool workers_;
    asio::thread_pool blocking_;
    asio::thread_pool control_{1};
    bool stopped_ = false;
};

// An asynchronous lock: one holder at a time, waiters served in the order they
// asked, and no thread ever blocks on it. The lock passes from a releasing
// holder straight to the next waiter; the waiter then goes on where it asked
// for the lock to go on.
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

    // Takes the lock: `auto turn = co_await app.instant_lock.acquire();` The
    // coroutine resumes on its own executor holding the guard.
    Async<Guard> acquire();

    // The same for any completion token; the handler gets the Guard.
    template <class Token>
    auto async_acquire(Token&& token) {
        return asio::async_initiate<Token, void(Guard)>(
            [this](auto handler) { enqueue(Completion<Guard>(std::move(handler))); }, token);
    }

    // For code that is not a coroutine: `then` runs on the runtime's control
    // thread when the lock is its, holding it until the guard is released.
    void lock_async(Runtime& runtime, std::function<void(Guard)> then);

    bool is_locked() const;

    // The exit, once the runtime has stopped: the waiters would never resume,
    // so they go now, while the executors they count on are still there.
    void drop_waiters();

private:
    void enqueue(Completion<Guard> waiter);
    void unlock();

    mutable std::mutex state_lock_;
    bool held_ = false;
    std::deque<Completion<Guard>> waiters_;
};

}  // namespace corvanel
