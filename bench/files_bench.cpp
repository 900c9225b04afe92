// The file browser's summary and the storage cleaner's scan against `du -s`
// over the same generated trees: summarize_instance_folders of one instance of
// 20,000 files, and scan_storage of a data folder with 50 installed instances.
//   build-release/bench/corvanel_bench_files [rounds]
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/support/bench.hpp"
#include "core/files/browser.hpp"
#include "core/files/cleaner.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/spec.hpp"
#include "core/support/system.hpp"

extern char** environ;

namespace fs = std::filesystem;
using namespace corvanel;
using bench::median;
using bench::seconds_since;
using Clock = std::chrono::steady_clock;

namespace {

void write(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
}

// 20,000 files spread over the browser's folders as a played instance holds them.
void make_instance_files(const fs::path& dir, int files) {
    int made = 0;
    for (int i = 0; made < files; ++i) {
        switch (i % 5) {
            case 0:
                write(dir / "mods" / ("mod-" + std::to_string(i) + ".jar"), 64), ++made;
                break;
            case 1:
                write(dir / "saves" / ("world-" + std::to_string(i % 40)) / "region" /
                          ("r." + std::to_string(i) + ".mca"),
                      32);
                ++made;
                break;
            case 2:
                write(dir / "config" / ("mod" + std::to_string(i % 300)) / ("c" + std::to_string(i) + ".json"), 16),
                    ++made;
                break;
            case 3:
                write(dir / "resourcepacks" / "pack" / "assets" / ("t" + std::to_string(i) + ".png"), 48), ++made;
                break;
            default:
                write(dir / "logs" / ("log-" + std::to_string(i) + ".log.gz"), 24), ++made;
                break;
        }
    }
}

void make_data_folder(const fs::path& data, int instances) {
    for (int lib = 0; lib < 400; ++lib)
        write(data / "libraries" / ("group" + std::to_string(lib % 40)) / ("lib" + std::to_string(lib) + ".jar"), 128);
    for (int obj = 0; obj < 3000; ++obj) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x", obj % 256);
        write(data / "assets" / "objects" / hex / ("obj" + std::to_string(obj)), 32);
    }
    write(data / "assets" / "indexes" / "17.json", 100);
    write(data / "versions" / "1.21.1" / "1.21.1.jar", 1000);
    write(data / "runtimes" / "java-21" / "bin" / "java", 100);
    for (int i = 0; i < instances; ++i) {
        std::string id = "inst-" + std::to_string(i);
        fs::path dir = data / "instances" / id;
        InstanceMeta meta;
        meta.id = id;
        meta.name = id;
        meta.minecraft = "1.21.1";
        meta.fabric_loader = "0.16.9";
        meta.preset = "blank";
        fs::create_directories(dir);
        (void)save_instance_meta(dir, meta);
        InstanceSpec spec;
        spec.java = data / "runtimes" / "java-21" / "bin" / "java";
        spec.game_jar = data / "versions" / "1.21.1" / "1.21.1.jar";
        spec.asset_index = "17";
        for (int lib = 0; lib < 200; ++lib)
            spec.classpath.push_back(data / "libraries" / ("group" + std::to_string(lib % 40)) /
                                     ("lib" + std::to_string(lib) + ".jar"));
        (void)save_instance_spec(dir, spec);
        make_instance_files(dir, 200);
    }
}

double time_du(const fs::path& path) {
    auto start = Clock::now();
    pid_t pid = 0;
    std::string target = path.string();
    const char* argv[] = {"du", "-s", target.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid, "du", &actions, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    return seconds_since(start);
}

template <class F>
void compare(const char* what, int rounds, double target, F ours, const fs::path& du_path) {
    ours();
    time_du(du_path);  // both with a warm cache
    std::vector<double> mine, du;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        ours();
        mine.push_back(seconds_since(start));
        du.push_back(time_du(du_path));
        std::printf("%s round %d: ours %.4f s, du -s %.4f s\n", what, r + 1, mine.back(), du.back());
    }
    double ratio = median(mine) / median(du);
    std::printf("%s median: ours %.4f s, du -s %.4f s, ratio %.2f (target <= %.1f) %s\n\n", what, median(mine),
                median(du), ratio, target, ratio <= target ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_files");
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    fs::path root = fs::temp_directory_path() / ("corvanel-bench-files-" + std::to_string(now_ms()));
    fs::path instance = root / "instance";
    make_instance_files(instance, 20000);
    fs::path data = root / "data";
    make_data_folder(data, 50);
    std::printf("instance: 20000 files; data folder: 50 instances of 200 files, 400 libraries, 3000 objects\n\n");

    compare(
        "folder_summary", rounds, 1.2, [&] { (void)summarize_instance_folders(instance); }, instance);
    compare(
        "storage_scan", rounds, 2.0, [&] { (void)scan_storage(data, now_ms()); }, data);
    std::error_code ec;
    fs::remove_all(root, ec);
}
