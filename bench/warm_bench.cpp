// Play on an instance whose game is pre-started, through the dispatcher as the
// window calls it, timed to the reply; beside a cold launch of the same
// instance. The game is the stand-in (tests/support/fakegame) on the machine's
// JVM, with the client switched on.
//
//   corvanel_bench_warm <stand-in classes folder> [rounds] [java]
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "app/dispatch.hpp"
#include "app/instant.hpp"
#include "app/state.hpp"
#include "bench/support/bench.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "core/instances/spec.hpp"
#include "tests/support/recorder_shell.hpp"

using namespace corvanel;
using bench::median;
using Clock = std::chrono::steady_clock;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The file's index entry as install writes it, without a digest.
IndexedFile indexed(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return {path, static_cast<std::uint64_t>(info.st_size),
            static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
                static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000,
            std::nullopt};
}

std::size_t count_states(const testing::RecorderShell& shell, const std::string& state) {
    std::size_t n = 0;
    for (const auto& e : shell.events_named("game-state"))
        if (e.payload["state"] == state) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_warm");
    if (argc < 2) {
        std::fprintf(stderr, "usage: corvanel_bench_warm <stand-in classes folder> [rounds] [java]\n");
        return 2;
    }
    fs::path classes = fs::absolute(argv[1]);
    int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
    fs::path java = fs::canonical(argc > 3 ? argv[3] : "/usr/bin/java");

    char pattern[] = "/tmp/corvanel-warm-bench-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    fs::path data = root / "data";

    testing::RecorderShell shell;
    App app;
    app.data_dir = data;
    app.accounts.accounts.push_back(Account{"0123", "Steve", std::nullopt, "refresh", "token", UINT64_MAX});
    app.accounts.active = "0123";
    app.settings.minimize_on_play = false;
    app.http_client = *build_http_client(HttpClientOptions{});
    fs::path client_jar = root / "client" / "corvanel-client-1.21.4.jar";
    write(client_jar, "client");
    app.client_builds = {{"1.21.4", client_jar}};
    Runtime runtime;
    CommandContext ctx{app, shell, runtime};

    InstanceMeta meta;
    meta.id = "bench";
    meta.name = "bench";
    meta.minecraft = "1.21.4";
    meta.memory_mb = 256;
    meta.corvanel_client = true;
    meta.last_played_ms = 1;
    fs::path dir = instance_dir(data, "bench");
    fs::create_directories(dir);
    if (!save_instance_meta(dir, meta)) return 1;
    write(dir / "mods" / "fabric-api-0.110.0.jar", "jar");

    InstanceSpec spec;
    spec.name = "bench";
    spec.minecraft = "1.21.4";
    spec.version_type = "release";
    spec.java = java;
    spec.java_version = "17";
    spec.main_class = "FakeGame";
    spec.asset_index = "19";
    spec.classpath = {classes};
    spec.game_jar = classes;
    fs::path asset_index = root / "shared" / "assets" / "indexes" / "19.json";
    write(asset_index, "{\"objects\":{}}");
    spec.index = {indexed(asset_index)};
    spec.jvm_args = {"-cp", "${classpath}"};
    spec.game_args = {"--username", "${auth_player_name}"};
    if (!save_instance_spec(dir, spec)) return 1;

    auto play = [&]() -> double {
        std::promise<Result<Json>> done;
        auto answer = done.get_future();
        auto start = Clock::now();
        shell.run_on_main([&] {
            dispatch(ctx, "launch_instance", Json{{"id", "bench"}}, [&](auto r) { done.set_value(r); });
        });
        auto reply = answer.get();
        double took = ms_since(start);
        if (!reply) {
            std::fprintf(stderr, "launch_instance: %s\n", reply.error().text().c_str());
            std::exit(1);
        }
        return took;
    };
    // Lets the game end and waits for its watcher to settle it.
    auto finish = [&](std::size_t exits_before) {
        write(dir / "go", "");
        while (count_states(shell, "exited") <= exits_before || app.watchers.running() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fs::remove(dir / "go");
    };
    auto warm_round = [&]() -> double {
        write(dir / "fakegame.script", "instant shown.txt\nwaitfile go\nexit 0\n");
        auto warming = asio::co_spawn(runtime.workers(), warm_launch(ctx, "bench"), asio::use_future);
        if (auto warmed = warming.get(); !warmed) {
            std::fprintf(stderr, "warm launch: %s\n", warmed.error().text().c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the hidden JVM is up
        std::size_t starts = count_states(shell, "starting"), exits = count_states(shell, "exited");
        double took = play();
        if (count_states(shell, "starting") != starts) {
            std::fprintf(stderr, "the warm game was not handed over\n");
            std::exit(1);
        }
        finish(exits);
        return took;
    };
    auto cold_round = [&]() -> double {
        write(dir / "fakegame.script", "waitfile go\nexit 0\n");
        std::size_t exits = count_states(shell, "exited");
        double took = play();
        finish(exits);
        return took;
    };

    warm_round();  // the page cache and the JVM's files
    std::vector<double> warm, cold;
    for (int round = 0; round < rounds; ++round) {
        warm.push_back(warm_round());
        cold.push_back(cold_round());
        std::printf("round %d: warm %.2f ms, cold %.2f ms\n", round + 1, warm.back(), cold.back());
    }
    std::printf("median reply: warm %.2f ms (target <= 30 ms, %s), cold %.2f ms\n", median(warm),
                median(warm) <= 30 ? "met" : "missed", median(cold));
    app.http_client->shut_down();
    fs::remove_all(root);
    return 0;
}
