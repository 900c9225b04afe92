// Many server pings at once through the dispatcher, as the servers screen
// sends them: 200 loopback servers that answer and 30 that accept and stay
// silent. Reports when each answering ping replied, how long a get_instance
// sent meanwhile waited, the wall time and the peak thread count.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch.hpp"
#include "app/runtime.hpp"
#include "app/state.hpp"
#include "bench/support/bench.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "core/instances/spec.hpp"
#include "tests/support/recorder_shell.hpp"
#include "tests/support/status_server.hpp"

using namespace corvanel;
using Clock = std::chrono::steady_clock;

namespace {

// The kernel's status file has a line such as "Threads:", a tab and the count. The label is 8
// characters long, and stoi skips the tab. The result is 0 if the file can't be read.
int thread_count() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("Threads:", 0) == 0) return std::stoi(line.substr(8));
    return 0;
}

double ms_since(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

int main() {
    bench::start_session("corvanel_bench_servers");
    constexpr int answering = 200;
    constexpr int silent = 30;
    // The process id in the name keeps the folders of two runs at the same time apart.
    auto data = std::filesystem::temp_directory_path() / ("corvanel-servers-bench-" + std::to_string(::getpid()));
    InstanceMeta meta;
    meta.id = "bench";
    meta.name = "bench";
    meta.minecraft = "1.21.4";
    std::filesystem::create_directories(instance_dir(data, "bench"));
    if (!save_instance_meta(instance_dir(data, "bench"), meta)) return 1;
    InstanceSpec spec;
    spec.minecraft = "1.21.4";
    if (!save_instance_spec(instance_dir(data, "bench"), spec)) return 1;

    testing::RecorderShell shell;
    App app;
    app.data_dir = data;
    Runtime runtime;  // the application's sizes
    CommandContext ctx{app, shell, runtime};

    std::string reply = testing::status_packet(
        R"({"version":{"name":"1.21.1"},"players":{"online":3,"max":20},"description":"bench"})");
    std::vector<std::unique_ptr<testing::StatusServer>> servers;
    // The silent servers take indexes 0 to 29 and the answering ones 30 to 229. The tallies at the
    // end rely on this order.
    for (int k = 0; k < silent; ++k)
        servers.push_back(std::make_unique<testing::StatusServer>(std::string(), testing::StatusServer::Mode::silent));
    for (int k = 0; k < answering; ++k) servers.push_back(std::make_unique<testing::StatusServer>(reply));
    // Counted once the servers are up, so that their threads are part of the baseline.
    const int baseline_threads = thread_count();

    std::atomic<bool> sampling{true};
    std::atomic<int> peak{baseline_threads};
    std::thread sampler([&] {
        while (sampling) {
            // The sampler is the only writer once it runs, so a separate load and store lose no
            // update. A peak shorter than the 2 ms pause can go unseen.
            peak = std::max(peak.load(), thread_count());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });

    // Guards the count and the result variables below, which the reply callbacks write. The
    // vector<bool> needs it even for different indexes, since its elements share bytes.
    std::mutex lock;
    std::condition_variable done;
    // One for each ping and one for get_instance: 200 + 30 + 1 = 231. A reply that never came
    // would leave the wait below hanging.
    int outstanding = answering + silent + 1;
    std::vector<double> answer_ms(servers.size(), -1);
    std::vector<bool> online(servers.size(), false);
    double get_instance_ms = -1;

    auto start = Clock::now();
    // Silent servers first, so they take their threads before the others ask.
    for (std::size_t k = 0; k < servers.size(); ++k) {
        // k is captured by value because the loop changes it. The rest is captured by reference,
        // which holds because main waits for every reply before those variables go.
        dispatch(ctx, "ping_server", Json{{"ip", servers[k]->address()}}, [&, k](Result<Json> r) {
            std::lock_guard guard(lock);
            answer_ms[k] = ms_since(start, Clock::now());
            // An error result is tested first and counts as offline, so its value is never read.
            online[k] = r && (*r)["online"] == true;
            if (--outstanding == 0) done.notify_all();
        });
    }
    // A clock of its own, so that the time spent sending the 230 pings is not counted against
    // get_instance.
    auto asked = Clock::now();
    dispatch(ctx, "get_instance", Json{{"id", "bench"}}, [&](Result<Json> r) {
        std::lock_guard guard(lock);
        // -2 marks a failed call. Being negative, it fails the test that sets the exit status,
        // where a plain 0 would have passed.
        get_instance_ms = r ? ms_since(asked, Clock::now()) : -2;
        if (!r) std::printf("get_instance failed: %s\n", r.error().text().c_str());
        if (--outstanding == 0) done.notify_all();
    });
    {
        std::unique_lock guard(lock);
        // The predicate is checked before sleeping, so replies that all arrived earlier do not
        // leave this waiting.
        done.wait(guard, [&] { return outstanding == 0; });
    }
    double wall = ms_since(start, Clock::now());
    sampling = false;
    // Joined before peak is printed, so the last sample is in.
    sampler.join();

    double slowest = 0;
    int answered_online = 0;
    for (int k = silent; k < silent + answering; ++k) {
        slowest = std::max(slowest, answer_ms[k]);
        answered_online += online[k] ? 1 : 0;
    }
    int silent_online = 0;
    for (int k = 0; k < silent; ++k) silent_online += online[k] ? 1 : 0;
    std::printf("answering pings: %d of %d online, slowest reply %.1f ms (target 200 ms)\n", answered_online, answering,
                slowest);
    std::printf("silent pings: %d of %d online\n", silent_online, silent);
    std::printf("get_instance meanwhile: %.1f ms (target 50 ms)\n", get_instance_ms);
    std::printf("wall time %.0f ms; peak threads %d (%d before the pings, servers included)\n", wall, peak.load(),
                baseline_threads);
    servers.clear();
    std::filesystem::remove_all(data);
    // Both targets must hold for exit status 0: a slowest reply of 180 ms with get_instance at 30
    // ms gives 0, while 180 with -2 gives 1.
    return slowest <= 200 && get_instance_ms >= 0 && get_instance_ms <= 50 ? 0 : 1;
}
