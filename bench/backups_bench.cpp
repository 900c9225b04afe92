// Mods backups against `cp -r` of the same folder on the same file system:
// backup_mods of a mods folder of N jars, then a rollback (its own backup, the
// folder emptied, the chosen backup copied back). Each step starts after a
// sync, so no step pays for the write-back of the one before. Prints each
// round (marking the steps that also deleted a pruned backup) and the medians
// with their ratios.
//
//   corvanel_bench_backups [jars=300] [MiB per jar=2] [rounds=3]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/support/bench.hpp"
#include "core/content/mods_backups.hpp"
#include "core/support/files.hpp"

using namespace corvanel;
using bench::median;
using bench::seconds_since;

namespace {

// Writes raw random bytes, not real ZIPs. The fixed seed gives the same bytes on each run, and the
// generator runs on from jar to jar, so a file system that compresses or shares equal blocks gains
// little.
void make_jars(const fs::path& mods, int jars, std::size_t bytes) {
    fs::create_directories(mods);
    std::mt19937_64 random(42);
    std::string body(bytes, '\0');
    for (int i = 0; i < jars; ++i) {
        for (std::size_t k = 0; k + 8 <= body.size(); k += 8) {
            auto word = random();
            std::copy_n(reinterpret_cast<const char*>(&word), 8, body.data() + k);
        }
        if (!write_file_atomic(mods / ("mod-" + std::to_string(i) + ".jar"), body)) std::exit(2);
    }
}

// The target is removed first because `cp -r` into an existing folder would copy to a subfolder of
// it. The time includes starting the shell and cp.
double time_cp(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove_all(to, ec);
    ::sync();
    auto start = std::chrono::steady_clock::now();
    std::string command = "cp -r '" + from.string() + "' '" + to.string() + "'";
    if (std::system(command.c_str()) != 0) std::exit(3);
    return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_backups");
    int jars = argc > 1 ? std::atoi(argv[1]) : 300;
    int mib = argc > 2 ? std::atoi(argv[2]) : 2;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

    // The process id keeps two runs at the same time out of each other's folder.
    fs::path root = fs::temp_directory_path() / ("corvanel-bench-backups-" + std::to_string(::getpid()));
    fs::path dir = root / "inst";
    make_jars(dir / "mods", jars, std::size_t(mib) << 20);
    InstanceMeta meta;
    meta.id = "inst", meta.name = "Inst", meta.minecraft = "1.21.4", meta.fabric_loader = "0.16.9";
    meta.preset = "blank";
    // The record has to be on disk before the rounds, which load it from the folder.
    if (!save_instance_meta(dir, meta)) return 2;
    InstanceMetaLocks locks;
    std::printf("%d jars of %d MiB, %d rounds\n", jars, mib, rounds);

    std::vector<double> cp_times, backup_times, rollback_times;
    for (int round = 1; round <= rounds; ++round) {
        double cp = time_cp(dir / "mods", root / "cp-copy");
        fs::remove_all(root / "cp-copy");

        // Loaded anew each round: rollback_mods_backup is given only the folder, so `loaded` from
        // the round before would not show what it did to the record.
        auto loaded = *load_instance_meta(dir);
        // Predicts pruning from the count before the round. The rollback makes its own backup
        // after backup_mods has added one, hence the + 1. If the limit were 5, a round starting
        // with 4 backups would mark only the rollback.
        bool backup_prunes = loaded.mods_backups.size() >= kept_mods_backups;
        bool rollback_prunes = loaded.mods_backups.size() + 1 >= kept_mods_backups;
        ::sync();
        auto start = std::chrono::steady_clock::now();
        auto made = backup_mods(dir, loaded, "bench");
        double backup = seconds_since(start);
        // Saved outside the timed part, but before the rollback, which gets the backup's id and
        // not `loaded`.
        if (!made || !save_instance_meta(dir, loaded)) {
            std::fprintf(stderr, "backup failed: %s\n", made ? "save" : made.error().text().c_str());
            return 1;
        }

        ::sync();
        start = std::chrono::steady_clock::now();
        auto rolled = rollback_mods_backup(locks, dir, made->id);
        double rollback = seconds_since(start);
        if (!rolled) {
            std::fprintf(stderr, "rollback failed: %s\n", rolled.error().text().c_str());
            return 1;
        }
        std::printf("round %d: cp -r %.3f s, backup_mods %.3f s (%.2fx%s), rollback %.3f s (%.2fx%s)\n", round, cp,
                    backup, backup / cp, backup_prunes ? ", pruned one" : "", rollback, rollback / cp,
                    rollback_prunes ? ", pruned one" : "");
        cp_times.push_back(cp);
        backup_times.push_back(backup);
        rollback_times.push_back(rollback);
    }
    // The ratios below divide medians by medians; they are not the medians of the per-round
    // ratios.
    double cp = median(cp_times);
    std::printf("median: cp -r %.3f s, backup_mods %.3f s (%.2fx, target 1.2x), rollback %.3f s (%.2fx, target 2.5x)\n",
                cp, median(backup_times), median(backup_times) / cp, median(rollback_times),
                median(rollback_times) / cp);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so dividing by 1024 yields MiB. RUSAGE_SELF leaves out the cp
    // processes, but the peak covers the whole run, including the one-jar buffer make_jars filled.
    std::printf("peak RSS %.1f MiB (the jars are never read into memory whole)\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    std::error_code ec;
    // The error_code overload does not throw, so a failed cleanup leaves the exit status at 0.
    fs::remove_all(root, ec);
    return 0;
}
