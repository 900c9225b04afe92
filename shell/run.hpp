// The program's entry after main(): the shell's facilities in their order, the
// constant configuration built on its own thread, then the main loop.
#pragma once

#include <chrono>

namespace corvanel {

// The monotonic instant the program started, taken first thing in main().
std::chrono::steady_clock::time_point program_start();

int run();

}  // namespace corvanel
