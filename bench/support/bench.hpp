// What every bench program shares: the session preamble, run first in main,
// the clock its times are read on, and the median its figures are given as.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel::bench {

// Applies the launcher's memory policy (the program's own start does the same,
// so a bench measures what players run) and prints the bench's name, the date
// and the load averages: figures from a shared machine mean little without them.
void start_session(std::string_view name);

// The system's 1, 5 and 15 minute load averages as "a b c"; "unknown" when
// they cannot be read. Printed again at the end of a run beside the figures.
std::string load_averages();

using Clock = std::chrono::steady_clock;

// The time from `start` to now.
double ms_since(Clock::time_point start);
double seconds_since(Clock::time_point start);

// The middle value (the mean of the two middle ones for an even count); 0 for none.
double median(std::vector<double> values);

}  // namespace corvanel::bench
