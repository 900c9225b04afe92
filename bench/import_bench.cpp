// What the import screen waits for: the scan of other launchers over 50
// instances of 200 files each, and the inspection of a pack of 20,000 entries.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <zip.h>

#include "bench/support/bench.hpp"
#include "core/packs/import_sources.hpp"
#include "core/packs/inspect_file.hpp"

namespace fs = std::filesystem;
using namespace corvanel;
using bench::ms_since;

namespace {

void touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

void make_instances(const fs::path& data) {
    for (int i = 0; i < 50; ++i) {
        fs::path game = data / "PrismLauncher/instances" / ("i" + std::to_string(i)) / ".minecraft";
        touch(game / "logs/latest.log");
        touch(game / "options.txt");
        for (int f = 0; f < 100; ++f) touch(game / "mods" / ("m" + std::to_string(f) + ".jar"));
        for (int f = 0; f < 98; ++f) touch(game / "schematics/a/b" / ("s" + std::to_string(f)));
    }
}

void make_pack(const fs::path& path) {
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    for (int i = 0; i < 20000; ++i) {
        std::string name = "overrides/mods/m" + std::to_string(i) + ".jar";
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, "", 0, 0), ZIP_FL_ENC_RAW);
    }
    std::string index = R"({"name":"Big","dependencies":{"minecraft":"1.21","fabric-loader":"0.16"},"files":[]})";
    zip_file_add(archive, "modrinth.index.json", zip_source_buffer(archive, index.data(), index.size(), 0), 0);
    zip_close(archive);
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_import");
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    fs::path root = fs::temp_directory_path() / ("corvanel-import-bench-" + std::to_string(::getpid()));
    fs::path data = root / "data";
    make_instances(data);
    make_pack(root / "big.mrpack");
    EnvLookup env = [&](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "XDG_DATA_HOME") return data.string();
        if (std::string(name) == "HOME") return (root / "home").string();
        return std::nullopt;
    };
    for (int r = 1; r <= rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        auto sources = find_import_sources(env);
        double scan = ms_since(start);
        start = std::chrono::steady_clock::now();
        auto pack = inspect_file((root / "big.mrpack").string(), InspectFileOptions{"cf.example"});
        double inspect = ms_since(start);
        std::printf("round %d: import_sources %.1f ms (%zu sources), inspect_file %.1f ms (%llu mods)\n", r, scan,
                    sources.size(), inspect, pack ? static_cast<unsigned long long>(pack->mods) : 0ULL);
    }
    fs::remove_all(root);
}
