// A Shell for tests: records every event and window request, and runs
// run_on_main jobs in order on a loop thread of its own (the test's "main thread").
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/shell.hpp"
#include "tests/support/hang_guard.hpp"

namespace corvanel::testing {

struct RecordedEvent {
    std::string name;
    Json payload;
};

class RecorderShell : public Shell {
public:
    RecorderShell();
    ~RecorderShell() override;

    void emit(std::string_view event, const Json& payload) override;
    void run_on_main(std::function<void()> job) override;
    void focus_main_window() override { note("focus_main_window"); }
    Result<bool> main_window_minimized() override;
    Status minimize_main_window() override;
    void unminimize_main_window() override {
        minimized = false;
        note("unminimize_main_window");
    }
    void show_main_window() override { note("show_main_window"); }
    void allow_asset_dir(const std::filesystem::path& dir) override { note("allow_asset_dir " + dir.string()); }
    void allow_music_dir(const std::filesystem::path& dir) override { note("allow_music_dir " + dir.string()); }
    void withhold_asset_dir(const std::filesystem::path& dir) override { note("withhold_asset_dir " + dir.string()); }
    Status open_url(const std::string& url) override;
    Status open_path(const std::filesystem::path& path) override;
    Status reveal_path(const std::filesystem::path& path) override;
    void request_exit(int code) override { note("request_exit " + std::to_string(code)); }

    // Runs `job` on the loop thread and waits for it.
    void run_on_main_and_wait(std::function<void()> job);
    bool on_main_thread() const { return std::this_thread::get_id() == loop_.get_id(); }

    std::vector<RecordedEvent> events() const;
    std::vector<RecordedEvent> events_named(std::string_view name) const;
    // Window and opener requests, e.g. "open_url https://…", "focus_main_window".
    std::vector<std::string> calls() const;

    // Waits until some recorded event satisfies `match`; false after `timeout`.
    bool wait_for(const std::function<bool(const RecordedEvent&)>& match,
                  std::chrono::milliseconds timeout = hang_guard) const;
    // Waits for the event `name` whose payload's "id" is `id` ("task-done" of a task).
    bool wait_for_event(std::string_view name, std::string_view id,
                        std::chrono::milliseconds timeout = hang_guard) const;
    // Waits until `count` events named `name` have been recorded.
    bool wait_for_count(std::string_view name, std::size_t count, std::chrono::milliseconds timeout = hang_guard) const;

    // The window as the tests set it up: whether it exists and is minimized;
    // minimizing sets `minimized`.
    std::atomic<bool> has_window{true};
    std::atomic<bool> minimized{false};

private:
    void note(std::string call);
    void loop();

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::vector<RecordedEvent> events_;
    std::vector<std::string> calls_;

    std::mutex jobs_lock_;
    std::condition_variable jobs_ready_;
    std::deque<std::function<void()>> jobs_;
    bool stopping_ = false;
    std::thread loop_;
};

}  // namespace corvanel::testing
