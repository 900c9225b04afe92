// Whole-program benchmark of the download engine against curl's own parallel
// mode: 2,000 small files (1–64 KiB, like the game's assets) and 20 files of
// 8 MiB, 48 transfers at a time, from a loopback server: a cpp-httplib server
// in a child process, or an outside server (nginx over HTTPS and HTTP/2, see
// download_nginx.sh) that serves the tree `--write-files` makes. Prints the
// wall times, their ratio and the peak memory of both sides.
//
//   corvanel_bench_download [--server BASE] [--ca FILE] [--set all|small|large] [ROUNDS] [engine]
//   corvanel_bench_download --write-files DIR
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <httplib.h>

#include "bench/support/bench.hpp"
#include "core/net/download.hpp"

namespace fs = std::filesystem;
using namespace corvanel;
using bench::median;
using bench::seconds_since;

namespace {

constexpr int small_files = 2000;
constexpr int large_files = 20;
constexpr std::size_t large_size = 8u << 20;
constexpr std::size_t limit = 48;

struct FileSpec {
    std::string path;
    std::size_t size;
    std::size_t index;  // seeds the contents
};

// The same list on both sides, from a fixed seed.
std::vector<FileSpec> file_list(const std::string& set) {
    std::mt19937 random(42);
    std::uniform_int_distribution<std::size_t> small_size(1024, std::size_t{64} * 1024);
    std::vector<FileSpec> files;
    for (int i = 0; i < small_files; ++i)
        files.push_back({"/objects/" + std::to_string(i % 256) + "/" + std::to_string(i), small_size(random),
                         static_cast<std::size_t>(i)});
    for (int i = 0; i < large_files; ++i)
        files.push_back(
            {"/large/" + std::to_string(i) + ".jar", large_size, static_cast<std::size_t>(small_files + i)});
    if (set == "small") files.resize(small_files);
    if (set == "large") files.erase(files.begin(), files.begin() + small_files);
    return files;
}

// A file's contents, handed to `sink` in pieces of up to 64 KiB, so that
// neither the list's digests nor the written tree hold a whole file.
template <class Sink>
void generate(std::size_t index, std::size_t size, Sink&& sink) {
    std::mt19937_64 random(index);
    std::string piece;
    for (std::size_t at = 0; at < size;) {
        std::size_t count = std::min<std::size_t>(std::size_t{64} * 1024, size - at);
        piece.assign(count, '\0');
        for (std::size_t i = 0; i + 8 <= count; i += 8) {
            std::uint64_t word = random();
            std::memcpy(piece.data() + i, &word, 8);
        }
        sink(std::string_view(piece));
        at += count;
    }
}

std::string contents(std::size_t index, std::size_t size) {
    std::string out;
    generate(index, size, [&](std::string_view piece) { out += piece; });
    return out;
}

int write_files(const fs::path& root) {
    for (const auto& file : file_list("all")) {
        fs::path path = root / file.path.substr(1);
        fs::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        generate(file.index, file.size,
                 [&](std::string_view piece) { out.write(piece.data(), static_cast<std::streamsize>(piece.size())); });
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

[[noreturn]] void serve(int port_pipe) {
    prctl(PR_SET_NAME, "bench-server");  // inherited by its threads, so profiles tell the sides apart
    auto files = file_list("all");
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    for (const auto& file : files) {
        auto body = std::make_shared<std::string>(contents(file.index, file.size));
        server.Get(file.path, [body](const httplib::Request&, httplib::Response& response) {
            response.set_content(*body, "application/octet-stream");
        });
    }
    int port = server.bind_to_any_port("127.0.0.1");
    if (write(port_pipe, &port, sizeof port) != sizeof port) _exit(1);
    close(port_pipe);
    server.listen_after_bind();
    _exit(0);
}

// A figure of /proc/self/status in KiB ("VmHWM:", the peak since the last
// reset_peak, or "VmRSS:", resident now); 0 when it cannot be read.
long self_status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long kib = 0;
            status >> kib;
            return kib;
        }
        status.ignore(1 << 12, '\n');
    }
    return 0;
}

long peak_kib_self() { return self_status_kib("VmHWM:"); }
long resident_kib_self() { return self_status_kib("VmRSS:"); }

// Starts the peak over from what is resident now, so a round's peak leaves out
// the building of the list (which holds one 8 MiB file at a time).
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Run {
    double seconds = 0;
    long peak_kib = 0;
    double cpu_seconds = 0;  // user + system
};

double cpu_of(const rusage& usage) {
    auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double cpu_self() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return cpu_of(usage);
}

// The digests are computed piece by piece, so the list itself costs no memory.
std::vector<DownloadItem> engine_items(const std::string& base, const std::vector<FileSpec>& files,
                                       const fs::path& out) {
    std::vector<DownloadItem> items;
    for (const auto& file : files) {
        Digest digest(HashKind::sha1);
        generate(file.index, file.size, [&](std::string_view piece) { digest.update(piece); });
        auto hex = digest.finish_hex();
        items.push_back({base + file.path, out / file.path.substr(1), file.size, ExpectedHash::sha1(hex)});
    }
    return items;
}

// A new client each round, so the engine starts without connections, as curl does.
Run run_engine(const HttpClientOptions& options, std::vector<DownloadItem> items) {
    std::size_t count = items.size();
    auto client = build_http_client(options);
    if (!client) throw std::runtime_error(client.error().text());
    TaskProgress progress;
    reset_peak();
    double cpu_before = cpu_self();
    auto start = std::chrono::steady_clock::now();
    auto summary = block_on(download_files(**client, std::move(items), progress, limit));
    Run run{seconds_since(start), peak_kib_self(), cpu_self() - cpu_before};
    if (!summary) throw std::runtime_error(summary.error().text());
    if (summary->downloaded != count) throw std::runtime_error("not every file was downloaded");
    return run;
}

constexpr const char* gnu_time = "/usr/bin/time";

double mib(long kib) { return static_cast<double>(kib) / 1024.0; }

Run run_curl(const std::string& base, const std::string& ca, const std::vector<FileSpec>& files, const fs::path& out) {
    fs::create_directories(out);
    fs::path config = out / "list.curlrc";
    {
        std::ofstream list(config);
        for (const auto& file : files)
            list << "url = \"" << base << file.path << "\"\noutput = \"" << (out / file.path.substr(1)).string()
                 << "\"\n";
    }
    std::vector<std::string> args = {"curl",          "--silent",     "--no-progress-meter", "--fail",
                                     "--create-dirs", "--parallel",   "--parallel-max",      "48",
                                     "--config",      config.string()};
    if (!ca.empty()) args.insert(args.end(), {"--cacert", ca});
    // A forked child starts with this process's resident memory, and its peak keeps
    // it across exec; GNU time, small itself, reports curl's own.
    fs::path peak_file = out / "curl-peak-kib";
    bool timed = access(gnu_time, X_OK) == 0;
    if (timed) args.insert(args.begin(), {gnu_time, "-f", "%M", "-o", peak_file.string()});
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    Run run{seconds_since(start), usage.ru_maxrss, cpu_of(usage)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("curl failed");
    if (timed) {
        std::ifstream peak(peak_file);
        if (!(peak >> run.peak_kib)) throw std::runtime_error("no peak from " + std::string(gnu_time));
    }
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_download");
    std::string server_base, ca, set = "all";
    int rounds = 3;
    bool engine_only = false;  // for profiling
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", arg.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (arg == "--write-files") return write_files(value());
        if (arg == "--server") {
            server_base = value();
        } else if (arg == "--ca") {
            ca = value();
        } else if (arg == "--set") {
            set = value();
        } else if (arg == "engine") {
            engine_only = true;
        } else {
            rounds = std::max(1, std::atoi(arg.c_str()));
        }
    }

    pid_t server = -1;
    if (server_base.empty()) {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) return 1;
        server = fork();
        if (server == 0) {
            close(pipe_ends[0]);
            serve(pipe_ends[1]);
        }
        close(pipe_ends[1]);
        int port = 0;
        if (read(pipe_ends[0], &port, sizeof port) != sizeof port) return 1;
        server_base = "http://127.0.0.1:" + std::to_string(port);
    }

    auto files = file_list(set);
    std::size_t total = 0;
    for (const auto& file : files) total += file.size;
    fs::path work = fs::temp_directory_path() / ("corvanel-bench-" + std::to_string(getpid()));
    std::printf("%s: %zu files, %.1f MiB from %s, limit %zu, %d rounds\n", set.c_str(), files.size(),
                static_cast<double>(total) / 1048576.0, server_base.c_str(), limit, rounds);

    HttpClientOptions options;
    options.ca_file = ca;
    auto items = engine_items(server_base, files, work / "engine");
    long list_kib = peak_kib_self();
    long resident_before = resident_kib_self();
    Run best_engine{1e9, 0}, best_curl{1e9, 0};
    std::vector<double> engine_times, curl_times, engine_cpu, curl_cpu, cpu_ratios;
    int code = 0;
    try {
        for (int round = 0; round < rounds; ++round) {
            fs::remove_all(work);
            auto curl = engine_only ? Run{1, 0, 0} : run_curl(server_base, ca, files, work / "curl");
            fs::remove_all(work);
            auto engine = run_engine(options, items);
            std::printf("round %d: engine %.3f s (cpu %.2f s), curl %.3f s (cpu %.2f s)\n", round + 1, engine.seconds,
                        engine.cpu_seconds, curl.seconds, curl.cpu_seconds);
            engine_times.push_back(engine.seconds);
            curl_times.push_back(curl.seconds);
            engine_cpu.push_back(engine.cpu_seconds);
            curl_cpu.push_back(curl.cpu_seconds);
            if (curl.cpu_seconds > 0) cpu_ratios.push_back(engine.cpu_seconds / curl.cpu_seconds);
            best_engine.seconds = std::min(best_engine.seconds, engine.seconds);
            best_curl.seconds = std::min(best_curl.seconds, curl.seconds);
            best_engine.peak_kib = std::max(best_engine.peak_kib, engine.peak_kib);
            best_curl.peak_kib = std::max(best_curl.peak_kib, curl.peak_kib);
        }
        std::printf("best wall time: engine %.3f s, curl %.3f s, ratio %.2f\n", best_engine.seconds, best_curl.seconds,
                    best_engine.seconds / best_curl.seconds);
        std::printf("median wall time: engine %.3f s, curl %.3f s, ratio %.2f\n", median(engine_times),
                    median(curl_times), median(engine_times) / median(curl_times));
        std::printf("median processor time: engine %.2f s, curl %.2f s, ratio %.2f\n", median(engine_cpu),
                    median(curl_cpu), median(engine_cpu) / median(curl_cpu));
        // A guest that is not told of its host's preemption counts it as the
        // process's own time, so both sides drift together from round to round:
        // each round's two runs, back to back, make the steadier pair.
        std::printf("median of the rounds' processor ratios: %.2f\n", median(cpu_ratios));
        std::printf(
            "peak RSS: engine %.1f MiB (the whole process while downloading, %.1f MiB resident before), "
            "curl %.1f MiB; building the list peaked at %.1f MiB\n",
            mib(best_engine.peak_kib), mib(resident_before), mib(best_curl.peak_kib), mib(list_kib));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        code = 1;
    }
    fs::remove_all(work);
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
    return code;
}
