/*
 * Records events and calls under lock_, and runs queued jobs on one loop thread with a separate
 * lock and condition for the queue. emit and note append a record and then wake changed_, on which
 * the wait methods sleep until the log satisfies them or the timeout passes. A job runs with
 * neither lock held, so it may emit events or queue more jobs.
 */
#include "tests/support/recorder_shell.hpp"

#include <algorithm>

#include <future>

namespace corvanel::testing {

// loop_ is the last member declared, so the locks, queue and flag it uses are already built when
// the thread starts.
RecorderShell::RecorderShell() : loop_([this] { loop(); }) {}

RecorderShell::~RecorderShell() {
    {
        // Set under the lock, or the loop could miss the change between testing its condition and
        // going to sleep.
        std::lock_guard guard(jobs_lock_);
        stopping_ = true;
    }
    jobs_ready_.notify_all();
    loop_.join();
}

void RecorderShell::loop() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock guard(jobs_lock_);
            jobs_ready_.wait(guard, [this] { return stopping_ || !jobs_.empty(); });
            // An empty queue after the wait means stopping; jobs still queued at that point run
            // first.
            if (jobs_.empty()) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
}

void RecorderShell::emit(std::string_view event, const Json& payload) {
    {
        std::lock_guard guard(lock_);
        events_.push_back({std::string(event), payload});
    }
    changed_.notify_all();
}

void RecorderShell::run_on_main(std::function<void()> job) {
    {
        std::lock_guard guard(jobs_lock_);
        jobs_.push_back(std::move(job));
    }
    jobs_ready_.notify_one();
}

void RecorderShell::run_on_main_and_wait(std::function<void()> job) {
    // On the loop thread, queueing and waiting would block the only thread that can run the job.
    if (on_main_thread()) return job();
    std::promise<void> done;
    // The references stay valid because the caller waits until set_value has run.
    run_on_main([&] {
        job();
        done.set_value();
    });
    done.get_future().wait();
}

Result<bool> RecorderShell::main_window_minimized() {
    note("main_window_minimized");
    // The request is recorded even when it fails for want of a window.
    if (!has_window) return fail("no window \"main\"");
    return minimized.load();
}

Status RecorderShell::minimize_main_window() {
    note("minimize_main_window");
    if (!has_window) return fail("no window \"main\"");
    minimized = true;
    return {};
}

Status RecorderShell::open_url(const std::string& url) {
    note("open_url " + url);
    return {};
}

Status RecorderShell::open_path(const std::filesystem::path& path) {
    note("open_path " + path.string());
    return {};
}

Status RecorderShell::reveal_path(const std::filesystem::path& path) {
    note("reveal_path " + path.string());
    return {};
}

void RecorderShell::note(std::string call) {
    {
        std::lock_guard guard(lock_);
        calls_.push_back(std::move(call));
    }
    changed_.notify_all();
}

std::vector<RecordedEvent> RecorderShell::events() const {
    std::lock_guard guard(lock_);
    return events_;
}

std::vector<RecordedEvent> RecorderShell::events_named(std::string_view name) const {
    std::lock_guard guard(lock_);
    std::vector<RecordedEvent> out;
    for (const auto& event : events_)
        if (event.name == name) out.push_back(event);
    return out;
}

std::vector<std::string> RecorderShell::calls() const {
    std::lock_guard guard(lock_);
    return calls_;
}

bool RecorderShell::wait_for(const std::function<bool(const RecordedEvent&)>& match,
                             std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    // `match` runs with lock_ held, so it must not call this recorder's emit, events or calls.
    // Events recorded before the wait count too.
    return changed_.wait_for(guard, timeout, [&] {
        for (const auto& event : events_)
            if (match(event)) return true;
        return false;
    });
}

bool RecorderShell::wait_for_event(std::string_view name, std::string_view id,
                                   std::chrono::milliseconds timeout) const {
    return wait_for(
        [&](const RecordedEvent& event) {
            // The object test comes before the id is read, so an event with another kind of
            // payload is passed over.
            return event.name == name && event.payload.is_object() && event.payload.value("id", "") == id;
        },
        timeout);
}

bool RecorderShell::wait_for_count(std::string_view name, std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, timeout, [&] {
        // Recounts the whole log at each wake; more than `count` also satisfies it, and a count of
        // 0 returns true at once.
        return static_cast<std::size_t>(std::count_if(events_.begin(), events_.end(), [&](const RecordedEvent& event) {
                   return event.name == name;
               })) >= count;
    });
}

}  // namespace corvanel::testing
