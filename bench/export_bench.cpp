// Exports against the tools a player would compare them with, on one generated
// instance: the "zip" export against `zip -r -q` (level 6, its default) and a
// bare libzip writer of the same files; the process's peak RSS after the
// export; and an "mrpack" export whose mods a loopback Modrinth knows, against
// `sha1sum` of the same jars. Prints medians and ratios.
//
//   corvanel_bench_export [MiB=500] [linked mods=300] [rounds=3]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <zip.h>

#include "bench/support/bench.hpp"
#include "core/packs/export.hpp"
#include "core/support/digest.hpp"
#include "core/support/files.hpp"

using namespace corvanel;
using bench::median;
using bench::seconds_since;

namespace {

// Half random, half repeated text: jars and worlds compress somewhere between.
std::string file_body(std::mt19937_64& random, std::size_t bytes) {
    std::string body(bytes, 'a');
    for (std::size_t k = 0; k + 8 <= bytes / 2; k += 8) {
        auto word = random();
        std::copy_n(reinterpret_cast<const char*>(&word), 8, body.data() + k);
    }
    for (std::size_t k = bytes / 2; k < bytes; ++k) body[k] = "minecraft:stone "[k % 16];
    return body;
}

void write_or_exit(const fs::path& path, const std::string& body) {
    if (!write_file_atomic(path, body, AtomicWriteOptions{.create_parents = true})) std::exit(2);
}

double time_command(const std::string& command) {
    ::sync();
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::exit(3);
    return seconds_since(start);
}

void add_tree_bare(::zip* archive, const fs::path& root, const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.is_directory()) {
            add_tree_bare(archive, root, entry.path());
            continue;
        }
        auto name = fs::relative(entry.path(), root).string();
        zip_source_t* source = zip_source_file(archive, entry.path().c_str(), 0, -1);
        zip_int64_t index = zip_file_add(archive, name.c_str(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 6);
    }
}

double time_bare_libzip(const fs::path& instance, const fs::path& output) {
    ::sync();
    auto start = std::chrono::steady_clock::now();
    int error = 0;
    ::zip* archive = zip_open(output.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) std::exit(4);
    add_tree_bare(archive, instance, instance);
    if (zip_close(archive) != 0) std::exit(4);
    return seconds_since(start);
}

double time_export(const fs::path& instance, const ExportOptions& options, const fs::path& output,
                   const ModrinthClient& modrinth, std::uint64_t* linked = nullptr) {
    ::sync();
    auto start = std::chrono::steady_clock::now();
    // The work folder stands in for the data folder, where the journal lies.
    auto result =
        block_on(export_instance(instance, InstanceMeta{}, options, output, modrinth, instance.parent_path()));
    double seconds = seconds_since(start);
    if (!result) {
        std::fprintf(stderr, "export failed: %s\n", result.error().text().c_str());
        std::exit(5);
    }
    if (linked) *linked = result->linked;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_export");
    std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 500;
    int linked_mods = argc > 2 ? std::atoi(argv[2]) : 300;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

    fs::path root = fs::temp_directory_path() / ("corvanel-export-bench-" + std::to_string(::getpid()));
    fs::path instance = root / "instance";
    std::mt19937_64 random(42);
    // A tenth of the size in mods, the rest in config files and world regions.
    std::size_t total = mib << 20, file_size = 4u << 20, written = 0;
    for (int i = 0; written < total; ++i, written += file_size) {
        fs::path path = i % 10 == 0 ? instance / "mods" / ("mod-" + std::to_string(i) + ".jar")
                                    : instance / "saves/World/region" / ("r." + std::to_string(i) + ".mca");
        write_or_exit(path, file_body(random, file_size));
    }
    for (int i = 0; i < 200; ++i) write_or_exit(instance / "config" / ("c" + std::to_string(i) + ".toml"), "a = 1\n");

    HttpClientOptions http_options;
    auto http = build_http_client(http_options);
    if (!http) return 6;
    ModrinthClient unused{*http, "http://127.0.0.1:1/v2"};
    ExportOptions zip_options;
    zip_options.format = "zip";
    zip_options.mods = zip_options.config = true;
    zip_options.worlds = {"World"};

    std::vector<double> exported, zipped, bare;
    for (int round = 0; round < rounds; ++round) {
        exported.push_back(time_export(instance, zip_options, root / "export.zip", unused));
        if (round == 0) {
            rusage usage{};
            getrusage(RUSAGE_SELF, &usage);
            std::printf("peak RSS after the export: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
        }
        fs::remove(root / "zip.zip");
        zipped.push_back(time_command("cd '" + instance.string() + "' && zip -r -q '" + (root / "zip.zip").string() +
                                      "' mods config saves"));
        bare.push_back(time_bare_libzip(instance, root / "bare.zip"));
        std::printf("round %d: export %.2f s, zip -r %.2f s, bare libzip %.2f s\n", round + 1, exported.back(),
                    zipped.back(), bare.back());
    }
    std::printf("zip export: %.2f s; %.2fx zip -r, %.2fx bare libzip\n", median(exported),
                median(exported) / median(zipped), median(exported) / median(bare));

    // Linked mods: a Modrinth stand-in that knows every jar.
    fs::path linked_instance = root / "linked";
    std::string known = "{";
    for (int i = 0; i < linked_mods; ++i) {
        std::string body = file_body(random, 1u << 20);
        write_or_exit(linked_instance / "mods" / ("m" + std::to_string(i) + ".jar"), body);
        std::string sha1 = digest_hex(HashKind::sha1, body);
        known += i ? ",\"" : "\"";
        known += sha1;
        known += R"(":{"id":"v","project_id":"p","version_number":"1","version_type":)";
        known += R"("release","files":[{"url":"https://cdn/x.jar","filename":"x.jar","primary":true,"size":1048576,)";
        known += R"("hashes":{"sha1":")";
        known += sha1;
        known += R"(","sha512":"00"}}]})";
    }
    known += "}";
    httplib::Server server;
    server.Post("/v2/version_files", [&known](const httplib::Request&, httplib::Response& out) {
        out.set_content(known, "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    ModrinthClient modrinth{*http, "http://127.0.0.1:" + std::to_string(port) + "/v2"};
    ExportOptions mrpack_options;
    mrpack_options.format = "mrpack";
    mrpack_options.mods = true;
    std::vector<double> packed, summed;
    for (int round = 0; round < rounds; ++round) {
        std::uint64_t linked = 0;
        packed.push_back(time_export(linked_instance, mrpack_options, root / "linked.mrpack", modrinth, &linked));
        summed.push_back(time_command("sha1sum '" + linked_instance.string() + "'/mods/* > /dev/null"));
        std::printf("round %d: mrpack %.3f s (%llu linked), sha1sum %.3f s\n", round + 1, packed.back(),
                    static_cast<unsigned long long>(linked), summed.back());
    }
    std::printf("mrpack export: %.3f s; %.2fx sha1sum\n", median(packed), median(packed) / median(summed));
    server.stop();
    serving.join();
    (*http)->shut_down();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
