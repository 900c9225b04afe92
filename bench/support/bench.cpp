/*
 * Prints the preamble that puts a run's figures in context, and turns steady-clock readings into
 * milliseconds or seconds and lists of them into a median.
 */
#include "bench/support/bench.hpp"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "core/support/memory_policy.hpp"

namespace corvanel::bench {

void start_session(std::string_view name) {
    apply_memory_policy();
    std::time_t now = std::time(nullptr);
    char date[32] = "";
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
    // A string_view need not end in a null byte, so its length is passed along.
    std::printf("%.*s, %s, load average %s\n", int(name.size()), name.data(), date, load_averages().c_str());
    std::fflush(stdout);
}

std::string load_averages() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) return "unknown";
    return one + " " + five + " " + fifteen;
}

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    // The list came by value, so sorting leaves the caller's round order alone.
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    if (values.size() % 2 == 1) return values[middle];
    // For 4, 1, 3, 2 the sorted middle pair is 2 and 3, giving 2.5.
    return (values[middle - 1] + values[middle]) / 2;
}

}  // namespace corvanel::bench
