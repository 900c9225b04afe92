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

#include "app/launch/instant.hpp"
#include "bench/support/bench.hpp"
#include "bench/support/play_session.hpp"

using namespace corvanel;
using bench::Clock;
using bench::median;
using bench::ms_since;

namespace {

void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_warm");
    auto args = bench::read_play_args(argc, argv, "corvanel_bench_warm");
    bench::PlaySession session("corvanel-warm-bench");
    auto& app = session.app;
    fs::path client_jar = session.root / "client" / "corvanel-client-1.21.4.jar";
    write(client_jar, "client");
    app.client_builds = {{"1.21.4", client_jar}};

    InstanceMeta meta = bench::bench_instance_meta();
    meta.corvanel_client = true;
    meta.last_played_ms = 1;
    fs::path dir = session.instance;
    if (!save_instance_meta(dir, meta)) return 1;
    write(dir / "mods" / "fabric-api-0.110.0.jar", "jar");

    InstanceSpec spec = bench::stand_in_spec(args.java);
    spec.classpath = {args.classes};
    spec.game_jar = args.classes;
    fs::path asset_index = session.root / "shared" / "assets" / "indexes" / "19.json";
    spec.index = {bench::write_indexed(asset_index, "{\"objects\":{}}")};
    if (!save_instance_spec(dir, spec)) return 1;

    auto play = [&]() -> double {
        auto start = Clock::now();
        session.play();
        return ms_since(start);
    };
    // Lets the game end and waits for its watcher to settle it.
    auto finish = [&](std::size_t exits_before) {
        write(dir / "go", "");
        while (session.count_states("exited") <= exits_before || app.watchers.running() != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        fs::remove(dir / "go");
    };
    auto warm_round = [&]() -> double {
        write(dir / "fakegame.script", "instant shown.txt\nwaitfile go\nexit 0\n");
        auto warming = asio::co_spawn(session.runtime.workers(), warm_launch(session.ctx, "bench"), asio::use_future);
        if (auto warmed = warming.get(); !warmed) {
            std::fprintf(stderr, "warm launch: %s\n", warmed.error().text().c_str());
            std::exit(1);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the hidden JVM is up
        std::size_t starts = session.count_states("starting"), exits = session.count_states("exited");
        double took = play();
        if (session.count_states("starting") != starts) {
            std::fprintf(stderr, "the warm game was not handed over\n");
            std::exit(1);
        }
        finish(exits);
        return took;
    };
    auto cold_round = [&]() -> double {
        write(dir / "fakegame.script", "waitfile go\nexit 0\n");
        std::size_t exits = session.count_states("exited");
        double took = play();
        finish(exits);
        return took;
    };

    warm_round();  // the page cache and the JVM's files
    std::vector<double> warm, cold;
    for (int round = 0; round < args.rounds; ++round) {
        warm.push_back(warm_round());
        cold.push_back(cold_round());
        std::printf("round %d: warm %.2f ms, cold %.2f ms\n", round + 1, warm.back(), cold.back());
    }
    std::printf("median reply: warm %.2f ms (target <= 30 ms, %s), cold %.2f ms\n", median(warm),
                median(warm) <= 30 ? "met" : "missed", median(cold));
    return 0;
}
