// How long a test waits for the event it means before it calls itself stuck.
// Only a stuck test may ever reach it, never a slow or loaded machine: far
// longer than any wait there, and shorter than CTest's own limit per test.
#pragma once

#include <chrono>
#include <thread>

namespace corvanel::testing {

inline constexpr std::chrono::seconds hang_guard{120};

// Looks at `done` every `period` until it holds; false once the hang guard ran
// out first.
template <class Done>
bool wait_until(Done done, std::chrono::milliseconds period = std::chrono::milliseconds(10)) {
    const auto until = std::chrono::steady_clock::now() + hang_guard;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(period);
    }
    return true;
}

}  // namespace corvanel::testing
