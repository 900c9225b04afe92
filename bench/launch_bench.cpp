// start_game on an instance of 60 library jars and 4,000 indexed assets: the
// time to the spawn with every file current (no file read), and with every
// file touched (each hashed once) beside `sha1sum` of the same files.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench.hpp"
#include "core/launch/command_line.hpp"
#include "core/support/digest.hpp"

using namespace corvanel;
using bench::median;
using bench::ms_since;
using Clock = std::chrono::steady_clock;

namespace {

IndexedFile write_file(const fs::path& path, std::size_t size, std::mt19937& random) {
    fs::create_directories(path.parent_path());
    std::string bytes(size, '\0');
    for (auto& b : bytes) b = static_cast<char>(random());
    std::ofstream(path, std::ios::binary) << bytes;
    struct stat info {};
    ::stat(path.c_str(), &info);
    return {path, size,
            static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
                static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000,
            digest_hex(HashKind::sha1, bytes)};
}

void touch_all(const InstanceSpec& spec, std::int64_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    for (const auto& entry : spec.index) ::utimensat(AT_FDCWD, entry.path.c_str(), times, 0);
}

double start_once(const fs::path& dir, const LaunchOptions& options) {
    auto start = Clock::now();
    auto game = start_game(dir, options);
    double took = ms_since(start);
    if (!game) {
        std::fprintf(stderr, "start_game: %s\n", game.error().text().c_str());
        std::exit(1);
    }
    ::waitpid(game->child.child.pid(), nullptr, 0);
    return took;
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_launch");
    int rounds = argc > 1 ? std::atoi(argv[1]) : 10;
    char pattern[] = "/tmp/corvanel-launch-bench-XXXXXX";
    fs::path root = ::mkdtemp(pattern);
    fs::path dir = root / "instance";
    fs::path shared = root / "data";
    fs::create_directories(dir);

    std::mt19937 random(7);
    InstanceSpec spec;
    spec.name = "bench";
    spec.minecraft = "1.21.4";
    spec.version_type = "release";
    spec.java = "/bin/true";
    spec.java_version = "21.0.5";
    spec.main_class = "net.fabricmc.loader.impl.launch.knot.KnotClient";
    spec.asset_index = "19";
    spec.jvm_args = {"-cp", "${classpath}"};
    spec.game_args = {"--username", "${auth_player_name}", "--assetsDir", "${assets_root}"};
    spec.index.push_back(write_file(shared / "assets/indexes/19.json", 400'000, random));
    for (int i = 0; i < 60; ++i) {
        auto jar = shared / "libraries" / ("lib" + std::to_string(i) + ".jar");
        spec.index.push_back(write_file(jar, 64'000 + random() % 900'000, random));
        spec.classpath.push_back(jar);
    }
    spec.game_jar = spec.classpath.back();
    for (int i = 0; i < 4000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%02x/%05d", i % 256, i);
        spec.index.push_back(write_file(shared / "assets/objects" / name, 1'000 + random() % 31'000, random));
    }
    if (!save_instance_spec(dir, spec)) return 1;

    LaunchOptions options;
    options.account = {"Steve", "uuid", "token"};
    options.data_dir = shared;

    std::vector<double> current, touched, sha1sum;
    std::ofstream list(root / "files.txt");
    for (const auto& entry : spec.index) list << entry.path.string() << '\n';
    list.close();
    std::string sha1sum_command = "xargs -a " + (root / "files.txt").string() + " sha1sum > /dev/null";

    start_once(dir, options);  // warms the page cache
    auto load_start = Clock::now();
    for (int i = 0; i < 5; ++i) (void)load_instance_spec(dir);
    std::printf("of which reading instance.json: %.2f ms\n", ms_since(load_start) / 5);
    for (int round = 0; round < rounds; ++round) {
        current.push_back(start_once(dir, options));

        touch_all(spec, 1'700'000'000 + round);
        touched.push_back(start_once(dir, options));

        auto start = Clock::now();
        if (std::system(sha1sum_command.c_str()) != 0) return 1;
        sha1sum.push_back(ms_since(start));
        std::printf("round %d: current %.2f ms, touched %.2f ms, sha1sum %.2f ms\n", round + 1, current.back(),
                    touched.back(), sha1sum.back());
    }
    std::printf("median: all current %.2f ms (target <= 30 ms)\n", median(current));
    std::printf("median: all touched %.2f ms, sha1sum %.2f ms, ratio %.2f (target <= 1.2)\n", median(touched),
                median(sha1sum), median(touched) / median(sha1sum));
    fs::remove_all(root);
    return 0;
}
