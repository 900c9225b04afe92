// Whole-program benchmark of the download engine against curl's own parallel
// mode: 2,000 small files (1–64 KiB, like the game's assets) and 20 files of
// 8 MiB from a loopback server in a child process, 48 transfers at a time.
// Prints the wall times, their ratio and the peak memory of both sides.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include <httplib.h>

#include "core/net/download.hpp"

namespace fs = std::filesystem;
using namespace corvanel;

namespace {

constexpr int small_files = 2000;
constexpr int large_files = 20;
constexpr std::size_t large_size = 8u << 20;
constexpr std::size_t limit = 48;

struct FileSpec {
    std::string path;
    std::size_t size;
};

// The same list on both sides of the fork, from a fixed seed.
std::vector<FileSpec> file_list() {
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> small_size(1024, 64 * 1024);
    std::vector<FileSpec> files;
    for (int i = 0; i < small_files; ++i)
        files.push_back({"/objects/" + std::to_string(i % 256) + "/" + std::to_string(i), small_size(random)});
    for (int i = 0; i < large_files; ++i) files.push_back({"/large/" + std::to_string(i) + ".jar", large_size});
    return files;
}

std::string contents(std::size_t index, std::size_t size) {
    std::string out(size, '\0');
    std::mt19937_64 random(index);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t word = random();
        std::memcpy(out.data() + i, &word, 8);
    }
    return out;
}

[[noreturn]] void serve(int port_pipe) {
    prctl(PR_SET_NAME, "bench-server");  // inherited by its threads, so profiles tell the sides apart
    auto files = file_list();
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto body = std::make_shared<std::string>(contents(i, files[i].size));
        server.Get(files[i].path, [body](const httplib::Request&, httplib::Response& response) {
            response.set_content(*body, "application/octet-stream");
        });
    }
    int port = server.bind_to_any_port("127.0.0.1");
    if (write(port_pipe, &port, sizeof port) != sizeof port) _exit(1);
    close(port_pipe);
    server.listen_after_bind();
    _exit(0);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

long peak_kib_self() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    double cpu_seconds = 0;  // user + system
};

double cpu_of(const rusage& usage) {
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6;
}

double cpu_self() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpu_of(usage);
}

// The digests are computed one file at a time, so the list itself costs no memory.
std::vector<DownloadItem> engine_items(const std::string& base, const std::vector<FileSpec>& files,
                                       const fs::path& out) {
    std::vector<DownloadItem> items;
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto hex = digest_hex(HashKind::sha1, contents(i, files[i].size));
        items.push_back({base + files[i].path, out / files[i].path.substr(1), files[i].size, ExpectedHash::sha1(hex)});
    }
    return items;
}

Run run_engine(std::vector<DownloadItem> items) {
    std::size_t count = items.size();
    auto client = build_http_client();
    if (!client) throw std::runtime_error(client.error().text());
    TaskProgress progress;
    double cpu_before = cpu_self();
    auto start = std::chrono::steady_clock::now();
    auto summary = block_on(download_files(**client, std::move(items), progress, limit));
    Run run{seconds_since(start), peak_kib_self(), cpu_self() - cpu_before};
    if (!summary) throw std::runtime_error(summary.error().text());
    if (summary->downloaded != count) throw std::runtime_error("not every file was downloaded");
    return run;
}

Run run_curl(const std::string& base, const std::vector<FileSpec>& files, const fs::path& out) {
    fs::create_directories(out);
    fs::path config = out / "list.curlrc";
    {
        std::ofstream list(config);
        for (const auto& file : files)
            list << "url = \"" << base << file.path << "\"\noutput = \"" << (out / file.path.substr(1)).string()
                 << "\"\n";
    }
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execlp("curl", "curl", "--silent", "--no-progress-meter", "--fail", "--create-dirs", "--parallel",
               "--parallel-max", "48", "--config", config.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run{seconds_since(start), usage.ru_maxrss, cpu_of(usage)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 3;
    bool engine_only = argc > 2 && std::string(argv[2]) == "engine";  // for profiling
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return 1;
    pid_t server = fork();
    if (server == 0) {
        close(pipe_ends[0]);
        serve(pipe_ends[1]);
    }
    close(pipe_ends[1]);
    int port = 0;
    if (read(pipe_ends[0], &port, sizeof port) != sizeof port) return 1;
    std::string base = "http://127.0.0.1:" + std::to_string(port);

    auto files = file_list();
    std::size_t total = 0;
    for (const auto& file : files) total += file.size;
    fs::path work = fs::temp_directory_path() / ("corvanel-bench-" + std::to_string(getpid()));
    std::printf("%zu files, %.1f MiB, limit %zu, %d rounds\n", files.size(), total / 1048576.0, limit, rounds);

    auto items = engine_items(base, files, work / "engine");
    Run best_engine{1e9, 0}, best_curl{1e9, 0};
    std::vector<double> engine_times, curl_times;
    int code = 0;
    try {
        for (int round = 0; round < rounds; ++round) {
            fs::remove_all(work);
            auto curl = engine_only ? Run{1, 0, 0} : run_curl(base, files, work / "curl");
            fs::remove_all(work);
            auto engine = run_engine(items);
            std::printf("round %d: engine %.3f s (cpu %.2f s), curl %.3f s (cpu %.2f s)\n", round + 1, engine.seconds,
                        engine.cpu_seconds, curl.seconds, curl.cpu_seconds);
            engine_times.push_back(engine.seconds);
            curl_times.push_back(curl.seconds);
            if (engine.seconds < best_engine.seconds) best_engine.seconds = engine.seconds;
            if (curl.seconds < best_curl.seconds) best_curl.seconds = curl.seconds;
            best_engine.peak_kib = std::max(best_engine.peak_kib, engine.peak_kib);
            best_curl.peak_kib = std::max(best_curl.peak_kib, curl.peak_kib);
        }
        std::printf("best wall time: engine %.3f s, curl %.3f s, ratio %.2f\n", best_engine.seconds, best_curl.seconds,
                    best_engine.seconds / best_curl.seconds);
        auto median = [](std::vector<double> times) {
            std::sort(times.begin(), times.end());
            return times[times.size() / 2];
        };
        std::printf("median wall time: engine %.3f s, curl %.3f s, ratio %.2f\n", median(engine_times),
                    median(curl_times), median(engine_times) / median(curl_times));
        std::printf("peak RSS: engine %.1f MiB (bound: %zu x 8 MiB = %zu MiB), curl %.1f MiB\n",
                    best_engine.peak_kib / 1024.0, limit, limit * 8, best_curl.peak_kib / 1024.0);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        code = 1;
    }
    fs::remove_all(work);
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    return code;
}
