// The shared progress of one background task: the step it is in, in words,
// and the counters the download functions add to. Shared by reference count
// between the task body, what it hands the record to, and the progress forwarder.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace corvanel {

struct TaskProgress {
    std::atomic<std::uint64_t> total{0};  // files set out to fetch so far
    std::atomic<std::uint64_t> done{0};   // files finished, failed ones included
    std::atomic<std::uint64_t> bytes{0};  // bytes of the files written

    std::string stage() const {
        std::lock_guard guard(stage_lock_);
        return stage_;
    }
    void set_stage(std::string text) {
        std::lock_guard guard(stage_lock_);
        stage_ = std::move(text);
    }

private:
    mutable std::mutex stage_lock_;
    std::string stage_;
};

using TaskProgressPtr = std::shared_ptr<TaskProgress>;

// Replaces the whole step text; a step is never appended to the last one.
inline void set_task_step(TaskProgress& progress, std::string text) { progress.set_stage(std::move(text)); }

}  // namespace corvanel
