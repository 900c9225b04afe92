// A Shell that records what the back end asked of the window, for tests that
// run the application layer headless.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/shell.hpp"

namespace corvanel::testing {

class TestShell : public Shell {
public:
    void emit(std::string_view event, const Json& payload) override {
        std::lock_guard lock(mutex_);
        events.emplace_back(std::string(event), payload);
    }
    void run_on_main(std::function<void()> job) override { job(); }
    void focus_main_window() override {}
    void minimize_main_window() override {}
    void unminimize_main_window() override {}
    void allow_asset_dir(const std::filesystem::path& dir) override {
        std::lock_guard lock(mutex_);
        asset_dirs.push_back(dir);
    }
    Status open_url(const std::string&) override { return {}; }
    Status open_path(const std::filesystem::path&) override { return {}; }
    Status reveal_path(const std::filesystem::path&) override { return {}; }
    void request_exit(int) override {}

    std::vector<std::pair<std::string, Json>> events;
    std::vector<std::filesystem::path> asset_dirs;

private:
    std::mutex mutex_;
};

}  // namespace corvanel::testing
