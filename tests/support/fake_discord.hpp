// A stand-in for the Discord client's local IPC socket: a Unix listener at
// <dir>/discord-ipc-<n> that records every frame it receives and answers each
// one, or stays silent, as the test scripts it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include "tests/support/hang_guard.hpp"

namespace corvanel::testing {

namespace fs = std::filesystem;

struct DiscordFrame {
    std::uint32_t opcode = 0;
    std::string payload;
    int connection = 0;  // 1 for the first accepted connection, and so on
};

class FakeDiscord {
public:
    explicit FakeDiscord(const fs::path& dir, int n = 0);
    ~FakeDiscord();
    FakeDiscord(const FakeDiscord&) = delete;
    FakeDiscord& operator=(const FakeDiscord&) = delete;

    // Answer every frame (the default) or none.
    void set_silent(bool silent);

    const fs::path& socket_path() const { return path_; }
    std::vector<DiscordFrame> frames() const;
    int connections() const;         // accepted so far
    int closed_connections() const;  // closed by the launcher's side

    // Waits until `count` frames have arrived, or `count` connections were
    // accepted or closed; false after the timeout.
    bool wait_for_frames(std::size_t count, std::chrono::milliseconds timeout = hang_guard) const;
    bool wait_for_connections(int count, std::chrono::milliseconds timeout = hang_guard) const;
    bool wait_for_closed(int count, std::chrono::milliseconds timeout = hang_guard) const;

private:
    void serve();

    fs::path path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool silent_ = false;
    std::vector<DiscordFrame> frames_;
    int accepted_ = 0;
    int closed_ = 0;
};

}  // namespace corvanel::testing
