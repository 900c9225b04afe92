// The game's output: every line of both pipes appended as read to the launch
// log, and its text queued for the interface and the instance's log history.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/launch/process.hpp"
#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr const char* launch_log_file = "corvanel-launch.log";
inline constexpr std::size_t game_log_history_lines = 5000;

// One game's lines not yet sent, shared by its two readers and its watcher.
struct OutputLines {
    std::mutex lock;
    std::condition_variable ended;  // a reader reached its stream's end
    std::vector<std::string> lines;
    // Readers not yet at their stream's end; whoever starts them counts them
    // in before they start.
    std::size_t open_streams = 0;
};

// One game's open launch log, shared by its two readers.
struct LaunchLog {
    std::mutex lock;
    OwnedFd file;
};

// Creates (truncates) the log file.
Result<std::shared_ptr<LaunchLog>> open_launch_log(const fs::path& path);

// The body of one reader thread: reads `stream` (which it owns and closes) line
// by line to its end or first read error. Each line goes to the log byte for
// byte, then to `lines` as lossy UTF-8 without its trailing white space. A log
// that cannot be written loses nothing else.
void copy_game_output(OwnedFd stream, std::shared_ptr<OutputLines> lines, std::shared_ptr<LaunchLog> log);

// Everything queued so far, leaving the queue empty.
std::vector<std::string> take_output_lines(OutputLines& lines);

// Waits until every reader has reached its stream's end, at most `limit`;
// false when one has not.
bool wait_output_end(OutputLines& lines, std::chrono::milliseconds limit);

}  // namespace corvanel
