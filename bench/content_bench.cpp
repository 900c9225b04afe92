// The content list and the conflict check on a mods folder of N jars, each a
// real ZIP with fabric.mod.json and a stored payload:
//   cold listing (every jar hashed) against `sha1sum` of the same files,
//   warm listing of identified jars (load, list, save), warm listing of
//   unidentified jars (each jar opened for its name), warm check_mods.
//
//   corvanel_bench_content [jars=300] [MiB per jar=2] [rounds=5]
//   corvanel_bench_content --scaling [rounds=9]
//     over 100, 1,000 and 10,000 small jars in one run, each step ten times the
//     last: the warm listing of unidentified jars (load, list, save), and the
//     warm check_mods with a record that names and hashes every jar; each step
//     of ten may cost at most eleven times the one before
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench.hpp"
#include "core/content/conflicts.hpp"
#include "core/content/contents.hpp"
#include "core/support/files.hpp"

using namespace corvanel;
using bench::median;
using bench::ms_since;

namespace {

// libzip does not copy the two buffers (the last argument 0 also leaves freeing to the caller) and
// reads them only in zip_close. Both strings must therefore live until this function returns,
// which a temporary argument does.
void make_jar(const fs::path& path, const std::string& manifest, const std::string& payload) {
    int error = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) std::exit(2);
    zip_file_add(archive, "fabric.mod.json", zip_source_buffer(archive, manifest.data(), manifest.size(), 0), 0);
    zip_int64_t index =
        zip_file_add(archive, "payload.bin", zip_source_buffer(archive, payload.data(), payload.size(), 0), 0);
    // Stored rather than deflated, so the jar is about as large as its payload and the size asked
    // for is the size that gets hashed.
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    // The archive is written here; the calls before it only queue the entries.
    if (zip_close(archive) != 0) std::exit(2);
}

// Number 3 gives id "mod3" and version "1.0.3". The ids differ, and the Minecraft and loader
// ranges admit the 1.21.4 and 0.16.9 of the bench's instance, because the benches treat any issue
// from check_mods as a failure.
std::string mod_json(int i) {
    std::string id = "mod" + std::to_string(i);
    return R"({"schemaVersion":1,"id":")" + id + R"(","version":"1.0.)" + std::to_string(i) + R"(","name":"Mod )" +
           std::to_string(i) + R"(","depends":{"fabricloader":">=0.15","minecraft":"~1.21","java":">=21"}})";
}

// Median of `rounds` runs of `step`, after one that warms what it caches.
template <class Step>
double warm_ms(int rounds, Step step) {
    step();
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        step();
        times.push_back(ms_since(start));
    }
    return median(times);
}

// Compares each size with the next: 10 ms growing to 105 ms is x10.5 and "linear", 10 ms to 120 ms
// is x12 and "worse than linear". The verdict is only printed and does not change the exit status.
void scaling_verdict(const char* name, const int* sizes, const double* ms) {
    for (int i = 0; i < 2; ++i) {
        double growth = ms[i + 1] / ms[i];
        std::printf("%s %d -> %d jars: %.3f -> %.3f ms, x%.1f for x10 (%s)\n", name, sizes[i], sizes[i + 1], ms[i],
                    ms[i + 1], growth, growth <= 11.0 ? "linear" : "worse than linear");
    }
}

int scaling(int rounds) {
    fs::path root = fs::temp_directory_path() / ("corvanel-bench-scaling-" + std::to_string(::getpid()));
    fs::path dir = root / "inst";
    fs::create_directories(dir / "mods");
    InstanceMeta meta;
    meta.id = "inst", meta.name = "Inst", meta.minecraft = "1.21.4", meta.fabric_loader = "0.16.9";
    meta.preset = "blank";
    if (!save_instance_meta(dir, meta)) return 2;
    InstanceMetaLocks locks;
    const int sizes[] = {100, 1000, 10000};
    double list_ms[3], check_ms[3];
    // Counts across the steps: the second step adds 900 jars to the first 100, the third adds
    // 9,000 more.
    int made = 0;
    for (int step = 0; step < 3; ++step) {
        for (; made < sizes[step]; ++made)
            make_jar(dir / "mods" / ("mod" + std::to_string(made) + ".jar"), mod_json(made), "");
        // Unidentified: no references, hashes cached by the warming run.
        auto unknown = *load_instance_meta(dir);
        // Drops the references the previous step recorded for check_mods; otherwise those jars
        // would be listed as identified. The rest of the loaded record stays.
        unknown.content.clear();
        if (!save_instance_meta(dir, unknown)) return 2;
        list_ms[step] = warm_ms(rounds, [&] {
            auto items = list_and_save_content(locks, dir);
            // A listing that fails or misses a jar ends the run instead of being timed as a fast
            // one.
            if (!items || items->size() != std::size_t(made)) std::exit(1);
        });
        // A record naming every jar, as after installing them from Modrinth.
        auto named = *load_instance_meta(dir);
        // The keys are paths relative to the instance folder and must match the file names made
        // above. The record was loaded after the listings, so what they saved in it is kept.
        for (int i = 0; i < made; ++i)
            named.content["mods/mod" + std::to_string(i) + ".jar"] =
                ContentRef{"project" + std::to_string(i),
                           "version" + std::to_string(i),
                           "1.0." + std::to_string(i),
                           "Mod " + std::to_string(i),
                           "https://cdn.modrinth.com/data/p/icon.png",
                           ContentKind::mod};
        if (!save_instance_meta(dir, named)) return 2;
        check_ms[step] = warm_ms(rounds, [&] {
            auto issues = check_mods(dir);
            // The jars are built to be free of conflicts, so an issue here means the check did not
            // do the work being timed.
            if (!issues || !issues->empty()) std::exit(1);
        });
        std::printf("%d jars: list_content unidentified warm %.3f ms, check_mods warm %.3f ms (record %ju bytes)\n",
                    made, list_ms[step], check_ms[step], std::uintmax_t(fs::file_size(dir / "corvanel.json")));
    }
    scaling_verdict("list_content unidentified", sizes, list_ms);
    scaling_verdict("check_mods", sizes, check_ms);
    std::printf("load average at the end: %s\n", bench::load_averages().c_str());
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_content");
    // At least one round, since the median needs a value; text that is not a number counts as 0
    // and becomes 1.
    if (argc > 1 && std::string(argv[1]) == "--scaling") return scaling(argc > 2 ? std::max(1, std::atoi(argv[2])) : 9);
    int jars = argc > 1 ? std::atoi(argv[1]) : 300;
    int mib = argc > 2 ? std::atoi(argv[2]) : 2;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 5;

    fs::path root = fs::temp_directory_path() / ("corvanel-bench-content-" + std::to_string(::getpid()));
    fs::path dir = root / "inst";
    fs::create_directories(dir / "mods");
    std::mt19937_64 random(7);
    std::string payload(std::size_t(mib) << 20, '\0');
    InstanceMeta meta;
    meta.id = "inst", meta.name = "Inst", meta.minecraft = "1.21.4", meta.fabric_loader = "0.16.9";
    meta.preset = "blank";
    for (int i = 0; i < jars; ++i) {
        // One buffer is refilled for each jar while the generator runs on, so no two jars should
        // share a hash. At 2 MiB that is 262,144 words of 8 bytes.
        for (std::size_t k = 0; k + 8 <= payload.size(); k += 8) {
            auto word = random();
            std::copy_n(reinterpret_cast<const char*>(&word), 8, payload.data() + k);
        }
        std::string id = "mod" + std::to_string(i);
        make_jar(dir / "mods" / (id + ".jar"), mod_json(i), payload);
        meta.content["mods/" + id + ".jar"] =
            ContentRef{"p" + std::to_string(i), "v", "1.0", "Mod " + std::to_string(i), std::nullopt, ContentKind::mod};
    }
    // `meta` also stays in memory as the starting record of each round. The listings get only the
    // folder, so the hashes they save never reach it.
    if (!save_instance_meta(dir, meta)) return 2;
    InstanceMetaLocks locks;
    std::printf("%d jars of %d MiB, %d rounds\n", jars, mib, rounds);

    // Inside main the vector `warm_ms` hides the function template of the same name, so the rounds
    // below are timed by hand.
    std::vector<double> sha1sum_ms, cold_ms, warm_ms, unidentified_ms, check_ms;
    for (int round = 1; round <= rounds; ++round) {
        // The glob stands outside the quotes so that the shell expands it. sha1sum reads the jars
        // just before the cold listing, so "cold" there means hashes not yet recorded, not files
        // absent from the page cache.
        std::string command = "sha1sum '" + (dir / "mods").string() + "'/*.jar > /dev/null";
        auto start = std::chrono::steady_clock::now();
        if (std::system(command.c_str()) != 0) return 3;
        sha1sum_ms.push_back(ms_since(start));

        // Cold: no cached hashes.
        auto fresh = meta;
        fresh.hash_cache.clear();
        if (!save_instance_meta(dir, fresh)) return 2;
        start = std::chrono::steady_clock::now();
        if (!list_and_save_content(locks, dir)) return 1;
        cold_ms.push_back(ms_since(start));

        // Has to follow the cold listing directly, as it measures the reuse of the hashes that one
        // saved.
        start = std::chrono::steady_clock::now();
        if (!list_and_save_content(locks, dir)) return 1;
        warm_ms.push_back(ms_since(start));

        auto unknown = *load_instance_meta(dir);
        // Only the references go; the hash cache loaded with them stays, so this run times the
        // naming of the jars and not their hashing.
        unknown.content.clear();
        if (!save_instance_meta(dir, unknown)) return 2;
        start = std::chrono::steady_clock::now();
        if (!list_and_save_content(locks, dir)) return 1;
        unidentified_ms.push_back(ms_since(start));
        auto identified = *load_instance_meta(dir);
        // Puts the references back into the record just loaded, so check_mods below runs on
        // identified jars and still has the cached hashes.
        identified.content = meta.content;
        if (!save_instance_meta(dir, identified)) return 2;

        if (!check_mods(dir)) return 1;  // fills the jar cache
        start = std::chrono::steady_clock::now();
        auto issues = check_mods(dir);
        check_ms.push_back(ms_since(start));
        // Tested after the clock has stopped, so the test adds nothing to the time.
        if (!issues || !issues->empty()) return 1;

        std::printf(
            "round %d: sha1sum %.0f ms, cold %.0f ms, warm %.1f ms, unidentified warm %.1f ms, check_mods warm %.1f "
            "ms\n",
            round, sha1sum_ms.back(), cold_ms.back(), warm_ms.back(), unidentified_ms.back(), check_ms.back());
    }
    // The targets are printed for comparison only; missing one still ends with status 0.
    std::printf(
        "median: cold %.0f ms (%.2fx sha1sum, target 1.2x), warm %.1f ms (target 50), unidentified warm %.1f ms "
        "(target 150), check_mods warm %.1f ms (target 20)\n",
        median(cold_ms), median(cold_ms) / median(sha1sum_ms), median(warm_ms), median(unidentified_ms),
        median(check_ms));
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
