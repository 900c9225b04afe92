// Whole-run benchmark of game file installation (prepare_game_files): a
// generated Minecraft version with 60 libraries (50 Mojang, 10 Fabric), a
// 2 MiB client jar and 4,000 asset objects of 1–16 KiB, served from a loopback
// server in a child process. One cold run into an empty data folder, then warm
// runs over the complete installation (nothing to fetch). Prints the wall
// times and how much of a warm run the digests of the installed files take.
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <httplib.h>

#include "bench/support/bench.hpp"
#include "core/game/install.hpp"
#include "core/game/libraries.hpp"
#include "core/net/download.hpp"
#include "core/support/files.hpp"

namespace fs = std::filesystem;
using namespace corvanel;
using bench::seconds_since;

namespace {

constexpr int mojang_libraries = 50;
constexpr int fabric_libraries = 10;
constexpr int asset_objects = 4000;
const std::string minecraft = "1.21.4";
const std::string loader = "0.16.10";

std::string contents(std::uint64_t seed, std::size_t size) {
    std::string out(size, '\0');
    std::mt19937_64 random(seed);
    for (std::size_t i = 0; i + 8 <= size; i += 8) {
        std::uint64_t word = random();
        std::memcpy(out.data() + i, &word, 8);
    }
    return out;
}

std::string sha1(const std::string& bytes) { return digest_hex(HashKind::sha1, bytes); }

// Every document and file of the world, by path; the URLs point at `base`.
std::map<std::string, std::string> make_world(const std::string& base) {
    std::map<std::string, std::string> files;
    std::mt19937 random(7);
    std::uniform_int_distribution<std::size_t> library_size(16 << 10, 256 << 10);
    std::uniform_int_distribution<std::size_t> object_size(1 << 10, 16 << 10);
    auto file_ref = [&](const std::string& path, std::string bytes) {
        Json ref = {{"sha1", sha1(bytes)}, {"size", bytes.size()}, {"url", base + path}};
        files[path] = std::move(bytes);
        return ref;
    };

    Json libraries = Json::array();
    for (int i = 0; i < mojang_libraries; ++i) {
        std::string coordinate = "com.example.mojang:lib" + std::to_string(i) + ":1.0";
        std::string path = *maven_path(coordinate);
        Json artifact = file_ref("/libraries/" + path, contents(100 + i, library_size(random)));
        artifact["path"] = path;
        libraries.push_back({{"name", coordinate}, {"downloads", {{"artifact", artifact}}}});
    }
    Json fabric = Json::array();
    for (int i = 0; i < fabric_libraries; ++i) {
        std::string coordinate = "net.example.fabric:lib" + std::to_string(i) + ":1.0";
        std::string bytes = contents(200 + i, library_size(random));
        fabric.push_back(
            {{"name", coordinate}, {"url", base + "/maven/"}, {"sha1", sha1(bytes)}, {"size", bytes.size()}});
        files["/maven/" + *maven_path(coordinate)] = std::move(bytes);
    }
    Json objects = Json::object();
    for (int i = 0; i < asset_objects; ++i) {
        std::string bytes = contents(1000 + i, object_size(random));
        std::string hash = sha1(bytes);
        objects["minecraft/asset" + std::to_string(i)] = {{"hash", hash}, {"size", bytes.size()}};
        files["/resources/" + hash.substr(0, 2) + "/" + hash] = std::move(bytes);
    }
    Json index_ref = file_ref("/indexes/19.json", Json{{"objects", objects}}.dump());
    index_ref["id"] = "19";
    Json version = {
        {"id", minecraft},         {"mainClass", "net.minecraft.client.main.Main"},
        {"assetIndex", index_ref}, {"downloads", {{"client", file_ref("/client.jar", contents(1, 2 << 20))}}},
        {"libraries", libraries},  {"javaVersion", {{"majorVersion", 21}}},
        {"type", "release"}};
    std::string version_text = version.dump();
    files["/version.json"] = version_text;
    files["/manifest.json"] = Json{{"versions", Json::array({{{"id", minecraft},
                                                              {"type", "release"},
                                                              {"url", base + "/version.json"},
                                                              {"sha1", sha1(version_text)},
                                                              {"releaseTime", "2024-12-03T10:12:57+00:00"}}})}}
                                  .dump();
    files["/fabric/v2/versions/loader/" + minecraft + "/" + loader + "/profile/json"] =
        Json{{"id", "fabric-loader-" + loader + "-" + minecraft}, {"mainClass", "K"}, {"libraries", fabric}}.dump();
    return files;
}

[[noreturn]] void serve(int port_pipe, int ready_pipe) {
    prctl(PR_SET_NAME, "bench-server");
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(64); };
    int port = server.bind_to_any_port("127.0.0.1");
    if (write(port_pipe, &port, sizeof port) != sizeof port) _exit(1);
    // The URLs name the port, so the world is made once it is known.
    auto files =
        std::make_shared<std::map<std::string, std::string>>(make_world("http://127.0.0.1:" + std::to_string(port)));
    server.Get(".*", [files](const httplib::Request& request, httplib::Response& response) {
        auto it = files->find(request.path);
        if (it == files->end()) {
            response.status = 404;
            return;
        }
        response.set_content(it->second, "application/octet-stream");
    });
    char ready = 1;
    if (write(ready_pipe, &ready, 1) != 1) _exit(1);
    server.listen_after_bind();
    _exit(0);
}

double install(const fs::path& data, const Endpoints& endpoints, const fs::path& java, std::size_t& files) {
    auto client = build_http_client();
    if (!client) throw std::runtime_error(client.error().text());
    TaskProgress progress;
    GameFilesRequest request{data, data / "instances" / "bench", minecraft, loader, java};
    auto start = std::chrono::steady_clock::now();
    auto spec = block_on(prepare_game_files(**client, request, progress, endpoints));
    double seconds = seconds_since(start);
    if (!spec) throw std::runtime_error(spec.error().text());
    files = spec->index.size();
    return seconds;
}

// The digests alone: every installed file read and hashed, one after another.
double hash_all(const fs::path& data) {
    auto start = std::chrono::steady_clock::now();
    for (const char* folder : {"libraries", "assets", "versions"}) {
        for (const auto& entry : fs::recursive_directory_iterator(data / folder)) {
            if (!entry.is_regular_file()) continue;
            auto bytes = read_file(entry.path());
            if (bytes) digest_hex(HashKind::sha1, *bytes);
        }
    }
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_install");
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    int port_pipe[2], ready_pipe[2];
    if (pipe(port_pipe) != 0 || pipe(ready_pipe) != 0) return 1;
    pid_t child = fork();
    if (child == 0) serve(port_pipe[1], ready_pipe[1]);
    int port = 0;
    char ready = 0;
    if (read(port_pipe[0], &port, sizeof port) != sizeof port || read(ready_pipe[0], &ready, 1) != 1) return 1;
    std::string base = "http://127.0.0.1:" + std::to_string(port);

    Endpoints endpoints = default_endpoints();
    endpoints.version_manifest_url = base + "/manifest.json";
    endpoints.fabric_meta = base + "/fabric/v2";
    endpoints.fabric_maven = base + "/maven";
    endpoints.resources_base = base + "/resources";

    fs::path data = fs::temp_directory_path() / ("corvanel-install-bench-" + std::to_string(getpid()));
    fs::remove_all(data);
    fs::path home = data / "java";
    for (const char* file : {"bin/java", "lib/jvm.cfg", "lib/modules"}) {
        fs::create_directories((home / file).parent_path());
        (void)write_file_atomic(home / file, "x");
    }
    (void)write_file_atomic(home / "release", "JAVA_VERSION=\"21.0.5\"\n");

    int status = 0;
    try {
        std::size_t files = 0;
        double cold = install(data, endpoints, home / "bin" / "java", files);
        std::cout << files << " indexed files (" << mojang_libraries + fabric_libraries << " libraries, "
                  << asset_objects << " asset objects)\n";
        std::cout << "cold run: " << cold << " s\n";
        std::vector<double> warm;
        for (int i = 0; i < rounds; ++i) {
            warm.push_back(install(data, endpoints, home / "bin" / "java", files));
            std::cout << "warm run " << i + 1 << ": " << warm.back() << " s\n";
        }
        double median = bench::median(warm);
        double hashing = hash_all(data);
        std::cout << "warm median: " << median << " s (target: under 1 s)\n";
        std::cout << "hashing every installed file once, one thread: " << hashing << " s, "
                  << static_cast<int>(100 * hashing / median) << " % of the warm median\n";
    } catch (const std::exception& e) {
        std::cerr << "bench failed: " << e.what() << "\n";
        status = 1;
    }
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    fs::remove_all(data);
    return status;
}
