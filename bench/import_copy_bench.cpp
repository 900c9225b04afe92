// The import's own file work against the system tools doing the same job, in
// one run: a 2,000-file game folder imported (game installation left out)
// against `cp -r`, and a 2,000-entry pack unpacked against `unzip -q`.
// Target: each within 1.3 times the tool.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <zip.h>

#include "bench/support/bench.hpp"
#include "core/archive/unpack.hpp"
#include "core/packs/import.hpp"

namespace fs = std::filesystem;
using namespace corvanel;
using bench::ms_since;

namespace {

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string body(int i) { return std::string(2048 + (i % 7) * 512, char('a' + i % 26)); }

void make_folder(const fs::path& game) {
    for (int i = 0; i < 2000; ++i)
        write(game / "config" / ("d" + std::to_string(i % 40)) / ("f" + std::to_string(i) + ".json"), body(i));
}

void make_pack(const fs::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    static std::vector<std::string> bodies;
    bodies.reserve(2000);
    for (int i = 0; i < 2000; ++i) {
        bodies.push_back(body(i));
        std::string name = "overrides/config/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".json";
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bodies.back().data(), bodies.back().size(), 0),
                     ZIP_FL_ENC_RAW);
    }
    zip_close(archive);
}

Async<Result<InstanceSpec>> no_install(fs::path, std::string minecraft) {
    InstanceSpec spec;
    spec.minecraft = std::move(minecraft);
    co_return spec;
}

double run_tool(const std::string& command) {
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return ms_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_import_copy");
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    fs::path root = fs::temp_directory_path() / ("corvanel-import-copy-bench-" + std::to_string(::getpid()));
    make_folder(root / "game");
    make_pack(root / "pack.zip");
    HttpClientPtr client = *build_http_client(HttpClientOptions{});
    ImportContext context{client, Endpoints{}, root / "data", now_ms, {}, {}};
    context.endpoints.modrinth_api = "http://127.0.0.1:1/v2";  // refused at once: nothing here to identify
    context.install_game = [](fs::path dir, std::string minecraft, TaskProgress&) {
        return no_install(std::move(dir), std::move(minecraft));
    };
    ImportOptions options;
    options.name = "Bench";
    options.minecraft = "1.21.4";
    options.config = true;

    double best_cp = 1e18, best_import = 1e18, best_unzip = 1e18, best_unpack = 1e18;
    for (int round = 0; round < rounds; ++round) {
        fs::remove_all(root / "data");
        fs::remove_all(root / "copy");
        fs::remove_all(root / "unzipped");
        fs::remove_all(root / "unpacked");
        best_cp =
            std::min(best_cp, run_tool("cp -r '" + (root / "game").string() + "' '" + (root / "copy").string() + "'"));
        auto start = std::chrono::steady_clock::now();
        auto done = block_on(import_instance_task(context, (root / "game").string(), "Folder", options,
                                                  std::make_shared<TaskProgress>()));
        best_import = std::min(best_import, ms_since(start));
        if (!done) std::fprintf(stderr, "import failed: %s\n", done.error().text().c_str());

        best_unzip = std::min(best_unzip, run_tool("unzip -q '" + (root / "pack.zip").string() + "' -d '" +
                                                   (root / "unzipped").string() + "'"));
        fs::create_directories(root / "unpacked");
        start = std::chrono::steady_clock::now();
        auto unpacked = unpack_zip(root / "pack.zip", root / "unpacked");
        best_unpack = std::min(best_unpack, ms_since(start));
        if (!unpacked) std::fprintf(stderr, "unpack failed: %s\n", unpacked.error().text().c_str());
    }
    std::printf("folder import: %.1f ms, cp -r: %.1f ms, ratio %.2f (target <= 1.30)\n", best_import, best_cp,
                best_import / best_cp);
    std::printf("pack unpack: %.1f ms, unzip -q: %.1f ms, ratio %.2f (target <= 1.30)\n", best_unpack, best_unzip,
                best_unpack / best_unzip);
    client->shut_down();
    fs::remove_all(root);
}
