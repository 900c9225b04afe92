// The two long lists the window asks for, through the dispatcher and into
// reply text, each at three sizes ten times apart in one run: `list_instances`
// over 100, 1,000 and 10,000 instances, `list_files` over a folder of 500,
// 5,000 and 50,000 files. Their floor is their own smaller size: each step of
// ten must cost at most eleven times the one before.
//
//   corvanel_bench_lists [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "app/state.hpp"
#include "bench/support/bench.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "tests/support/recorder_shell.hpp"

using namespace corvanel;
using bench::median;
using Clock = std::chrono::steady_clock;

namespace {

// Growth beyond the sizes' own ratio that still counts as linear.
constexpr double linear_spread = 1.1;

struct Session {
    testing::RecorderShell shell;
    App app;
    Runtime runtime;
    CommandContext ctx{app, shell, runtime};
};

// One call, timed from the dispatch to its reply's text.
double call_ms(Session& session, const char* name, const Json& args, std::size_t& reply_bytes) {
    std::promise<Result<Json>> done;
    auto answer = done.get_future();
    auto start = Clock::now();
    session.shell.run_on_main(
        [&] { dispatch(session.ctx, name, args, [&](auto reply) { done.set_value(std::move(reply)); }); });
    auto reply = answer.get();
    if (!reply) {
        std::fprintf(stderr, "%s: %s\n", name, reply.error().text().c_str());
        std::exit(1);
    }
    reply_bytes = reply->dump().size();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void write_instances(const fs::path& data, int from, int to) {
    for (int i = from; i < to; ++i) {
        InstanceMeta meta;
        meta.id = "instance-" + std::to_string(i);
        meta.name = "Survival world " + std::to_string(i);
        meta.minecraft = i % 3 == 0 ? "1.20.1" : "1.21.4";
        if (i % 2 == 0) meta.fabric_loader = "0.16.9";
        meta.preset = "optimized";
        meta.created_ms = 1'700'000'000'000 + static_cast<std::uint64_t>(i) * 1000;
        meta.last_played_ms = meta.created_ms + 86'400'000;
        meta.playtime_ms = static_cast<std::uint64_t>(i) * 61'000;
        fs::path dir = instance_dir(data, meta.id);
        fs::create_directories(dir);
        if (!save_instance_meta(dir, meta)) std::exit(1);
    }
}

void write_files(const fs::path& folder, int from, int to) {
    fs::create_directories(folder);
    for (int i = from; i < to; ++i)
        std::ofstream(folder / ("option-set-" + std::to_string(i) + ".json")) << std::string(64 + i % 900, 'x');
}

// Times `rounds` calls at one size after a warm call; prints and returns the median.
double measure(Session& session, const char* name, const Json& args, int size, int rounds) {
    std::size_t bytes = 0;
    call_ms(session, name, args, bytes);
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) times.push_back(call_ms(session, name, args, bytes));
    double middle = median(times);
    std::printf("%s, %d entries: median %.2f ms (best %.2f), reply %zu bytes\n", name, size, middle,
                *std::min_element(times.begin(), times.end()), bytes);
    return middle;
}

void verdict(const char* name, int small, double small_ms, int large, double large_ms) {
    double sizes = double(large) / small;
    double growth = large_ms / small_ms;
    std::printf("%s %d -> %d: x%.2f for x%.0f (%s, linear within x%.1f)\n", name, small, large, growth, sizes,
                growth <= sizes * linear_spread ? "linear" : "worse than linear", sizes * linear_spread);
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_lists");
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 15;

    char pattern[] = "/tmp/corvanel-lists-bench-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    Session session;
    session.app.data_dir = root / "data";

    const int instance_sizes[] = {100, 1000, 10000};
    double instance_ms[3];
    int written = 0;
    for (int i = 0; i < 3; ++i) {
        write_instances(session.app.data_dir, written, instance_sizes[i]);
        written = instance_sizes[i];
        instance_ms[i] = measure(session, "list_instances", Json::object(), written, rounds);
    }

    Json folder_args{{"id", "instance-0"}, {"folder", "config"}};
    fs::path config = instance_dir(session.app.data_dir, "instance-0") / "config";
    const int file_sizes[] = {500, 5000, 50000};
    double file_ms[3];
    written = 0;
    for (int i = 0; i < 3; ++i) {
        write_files(config, written, file_sizes[i]);
        written = file_sizes[i];
        file_ms[i] = measure(session, "list_files", folder_args, written, rounds);
    }

    for (int i = 0; i < 2; ++i)
        verdict("list_instances", instance_sizes[i], instance_ms[i], instance_sizes[i + 1], instance_ms[i + 1]);
    for (int i = 0; i < 2; ++i) verdict("list_files", file_sizes[i], file_ms[i], file_sizes[i + 1], file_ms[i + 1]);
    std::printf("load average at the end: %s\n", bench::load_averages().c_str());
    fs::remove_all(root);
    return 0;
}
