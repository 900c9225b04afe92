// Content updates against a loopback Modrinth and CDN over https (the tests'
// CA and server):
//   the update check of N identified mods with a warm hash cache;
//   50 one-MiB updates one after another, each step after a sync: the downloads
//   alone; the same with the run's own file work (fetched beside the place,
//   moved in, the old file removed); the apply run (one save per item); the
//   update-all run (backup, then one save per item); and the 50 saves alone.
//
//   corvanel_bench_updates [mods=300] [updates=50] [rounds=5]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/support/bench.hpp"
#include "core/content/updates.hpp"
#include "core/net/download.hpp"
#include "core/support/digest.hpp"
#include "core/support/files.hpp"
#include "tests/support/test_server.hpp"

using namespace corvanel;
using bench::median;
using bench::ms_since;
using corvanel::testing::TestServer;

namespace {

void write(const fs::path& path, const std::string& bytes) {
    if (!write_file_atomic(path, bytes,
                           AtomicWriteOptions{.mode = std::nullopt, .fsync = false, .create_parents = true}))
        std::exit(2);
}

InstanceMeta sample_meta() {
    InstanceMeta meta;
    meta.id = "inst", meta.name = "Inst", meta.minecraft = "1.21.4", meta.fabric_loader = "0.16.9";
    meta.preset = "blank";
    return meta;
}

Json version_json(const std::string& id, const std::string& project, const std::string& url,
                  const std::string& filename, const std::string& bytes) {
    Json file = Json::object();
    file["url"] = url;
    file["filename"] = filename;
    file["primary"] = true;
    file["size"] = bytes.size();
    file["hashes"] = Json{{"sha1", digest_hex(HashKind::sha1, bytes)}, {"sha512", digest_hex(HashKind::sha512, bytes)}};
    Json version = Json::object();
    version["id"] = id;
    version["project_id"] = project;
    version["version_number"] = "2.0";
    version["version_type"] = "release";
    version["files"] = Json::array({file});
    return version;
}

// An instance with `count` identified mods, and the reply that offers each a newer file.
std::vector<PendingUpdate> make_instance(const fs::path& dir, int count, std::size_t size, TestServer& server,
                                         Json& reply) {
    std::error_code ec;
    fs::remove_all(dir, ec);
    InstanceMeta meta = sample_meta();
    std::vector<PendingUpdate> updates;
    for (int i = 0; i < count; ++i) {
        std::string n = std::to_string(i);
        std::string old_bytes(size, char('a' + i % 26));
        old_bytes.replace(0, n.size(), n);
        std::string new_bytes = "new " + old_bytes;
        new_bytes.resize(size);
        write(dir / "mods" / ("mod" + n + ".jar"), old_bytes);
        meta.content["mods/mod" + n + ".jar"] =
            ContentRef{"p" + n, "v1-" + n, "1.0", "Mod " + n, std::nullopt, ContentKind::mod};
        std::string path = "/cdn/mod" + n + "-2.jar";
        server.serve(path, new_bytes);
        Json version = version_json("v2-" + n, "p" + n, server.url(path), "mod" + n + "-2.jar", new_bytes);
        reply[digest_hex(HashKind::sha1, old_bytes)] = version;
        updates.push_back(PendingUpdate{"mod" + n + ".jar", "Mod " + n, "1.0", "2.0",
                                        *read_json_text<Version>(dump_compact(version)), ContentKind::mod});
    }
    if (!save_instance_meta(dir, meta)) std::exit(2);
    return updates;
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_updates");
    int mods = argc > 1 ? std::atoi(argv[1]) : 300;
    int count = argc > 2 ? std::atoi(argv[2]) : 50;
    int rounds = argc > 3 ? std::atoi(argv[3]) : 5;
    fs::path root = fs::temp_directory_path() / ("corvanel-bench-updates-" + std::to_string(::getpid()));
    fs::path dir = root / "inst";

    TestServer server(TestServer::Tls::on);
    HttpClientOptions options;
    options.ca_file = TestServer::ca_file();
    auto http = *build_http_client(options);
    ModrinthClient modrinth{http, server.url("/v2")};
    InstanceMetaLocks locks;

    // The check: the listing with every hash cached, one request for the mods.
    Json reply = Json::object();
    make_instance(dir, mods, 4096, server, reply);
    std::string reply_text = reply.dump();
    server.post("/v2/version_files/update", [&](const httplib::Request&, httplib::Response& out) {
        out.set_content(reply_text, "application/json");
    });
    if (!list_and_save_content(locks, dir)) return 2;
    std::vector<double> checks;
    for (int r = 0; r < rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        auto found = block_on(check_updates(http->blocking_pool(), modrinth, dir));
        checks.push_back(ms_since(start));
        if (!found || found->size() != std::size_t(mods)) return 3;
    }
    std::printf("check_updates, %d identified mods, warm cache: %.1f ms (median of %d; target < 100 ms)\n", mods,
                median(checks), rounds);

    // The runs, each from the old files after a sync, in an order that turns
    // with the round so no step always follows the same one.
    std::size_t mib = std::size_t(1) << 20;
    enum Step { plain, file_work, apply, update_all, step_count };
    std::vector<double> times[step_count], saves;
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < step_count; ++k) {
            Step step = Step((k + r) % step_count);
            Json unused = Json::object();
            auto updates = make_instance(dir, count, mib, server, unused);
            fs::remove_all(root / "plain");
            ::sync();
            auto start = std::chrono::steady_clock::now();
            if (step == plain || step == file_work) {
                for (const auto& update : updates) {
                    const VersionFile& file = update.version.files.front();
                    fs::path dest = step == plain ? root / "plain" / file.filename : dir / "mods" / file.filename;
                    // The run's own file work: fetched under a hidden name beside its place, moved in, the old
                    // file removed.
                    fs::path fetched = step == plain ? dest : dir / "mods" / ("." + file.filename + ".update");
                    std::vector<DownloadItem> items{
                        {file.url, fetched, file.size, ExpectedHash::sha512(file.hashes.at("sha512"))}};
                    if (!block_on(download_file(*http, std::move(items)))) return 4;
                    if (step == file_work) {
                        fs::rename(fetched, dest);
                        fs::remove(dir / "mods" / update.file);
                    }
                }
            } else {
                auto task = step == apply ? apply_updates_task : update_all_task;
                auto ran =
                    block_on(task(locks, std::make_shared<TaskProgress>(), UpdateRun{dir, updates, http, now_ms}));
                if (!ran) return 5;
            }
            times[step].push_back(ms_since(start));
        }
        Json unused = Json::object();
        make_instance(dir, count, mib, server, unused);
        ::sync();
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i)
            if (!update_instance_meta(locks, dir, [](InstanceMeta&) -> Status { return {}; })) return 7;
        saves.push_back(ms_since(start));
    }
    std::vector<double> over_file_work, over_plain;
    for (int r = 0; r < rounds; ++r) {
        over_file_work.push_back((times[apply][r] / times[file_work][r] - 1) * 100);
        over_plain.push_back((times[apply][r] / times[plain][r] - 1) * 100);
        std::printf(
            "round %d: downloads alone %.1f ms, the same with the run's file work %.1f ms, apply run %.1f ms, "
            "update-all run %.1f ms, %d saves alone %.1f ms\n",
            r + 1, times[plain][r], times[file_work][r], times[apply][r], times[update_all][r], count, saves[r]);
    }
    std::printf(
        "%d one-MiB updates, medians of %d rounds: downloads alone %.1f ms, with the file work %.1f ms, apply run "
        "%.1f ms, update-all run with its backup %.1f ms, %d saves one after another %.1f ms\n",
        count, rounds, median(times[plain]), median(times[file_work]), median(times[apply]), median(times[update_all]),
        count, median(saves));
    std::printf(
        "the saves add %+.1f %% to the downloads with the file work (target < 10 %%); the apply run is %+.1f %% "
        "over the downloads alone (medians of the rounds' ratios)\n",
        median(over_file_work), median(over_plain));
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
