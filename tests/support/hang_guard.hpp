// How long a test waits for the event it means before it calls itself stuck.
// Only a stuck test may ever reach it, never a slow or loaded machine: far
// longer than any wait there, and shorter than CTest's own limit per test.
#pragma once

#include <chrono>

namespace corvanel::testing {

inline constexpr std::chrono::seconds hang_guard{120};

}  // namespace corvanel::testing
