// The Studio's two heavy steps. The styles pack of 47 own-look slots against a
// bare loop that reads, decodes, tints and encodes the same pictures and then
// writes them with libzip once; and the import of a 300 MiB pack against
// `sha1sum` and `cp` of the same file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>
#include <zip.h>

#include "bench/support/bench.hpp"
#include "bench/support/studio_jar.hpp"
#include "core/archive/zip_reader.hpp"
#include "core/studio/local_packs.hpp"
#include "core/studio/render.hpp"
#include "core/studio/slots.hpp"
#include "core/studio/styles_pack.hpp"
#include "core/support/image.hpp"

namespace fs = std::filesystem;
using namespace corvanel;
using bench::median;
using bench::ms_since;

namespace {

// One texture the Studio knows and 300 MiB of noise, stored.
void make_big_pack(const fs::path& path) {
    // 300 shifted left by 20 is 314,572,800 bytes, which still fits an unsigned int.
    std::string noise(300u << 20, '\0');
    std::mt19937_64 random(42);
    // The size is a multiple of 8, so the steps fill the string with no tail left over.
    for (std::size_t i = 0; i + 8 <= noise.size(); i += 8) {
        std::uint64_t value = random();
        std::memcpy(&noise[i], &value, 8);
    }
    // libzip does not copy a buffer source and reads it only in zip_close, so both png and noise
    // must stay alive and unchanged until then.
    std::string png = bench::texture_png(1);
    int code = 0;
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    zip_file_add(archive, "assets/minecraft/textures/block/obsidian.png",
                 zip_source_buffer(archive, png.data(), png.size(), 0), 0);
    zip_int64_t at = zip_file_add(archive, "assets/minecraft/sounds/noise.ogg",
                                  zip_source_buffer(archive, noise.data(), noise.size(), 0), 0);
    // Storing the noise keeps the archive at about 300 MiB and spends no time on deflating data
    // that would not shrink.
    zip_set_file_compression(archive, zip_uint64_t(at), ZIP_CM_STORE, 0);
    zip_close(archive);
}

// The floor of a styles pack: the slots' pictures read, decoded, tinted and
// encoded, then one archive written by libzip.
double bare_styles_pack(const fs::path& jar_path, const fs::path& out) {
    auto start = std::chrono::steady_clock::now();
    std::vector<std::pair<std::string, std::string>> files;
    // The jar is opened again for each slot, so that cost is part of the floor.
    for (const auto& slot : STYLE_SLOTS) {
        auto jar = open_zip_file(jar_path, "read");
        for (const auto& texture : slot.textures) {
            auto bytes = read_zip_entry(*jar, "assets/minecraft/" + texture.path);
            // A texture that the jar lacks is skipped and adds nothing to the archive.
            if (!bytes) continue;
            auto image = decode_image(*bytes);
            tint_image(*image, Colour{0x9a, 0x5c, 0xf0});
            // The encoded pictures are kept here because the archive is written after the loop.
            // The list must not change between zip_source_buffer and zip_close, as libzip holds
            // pointers into its strings.
            files.emplace_back("assets/minecraft/" + texture.path, *encode_png(*image));
        }
    }
    int code = 0;
    zip_t* archive = zip_open(out.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    // With the overwrite flag, a path listed by more than one slot replaces the earlier entry;
    // without it, adding a name twice would fail.
    for (const auto& [name, bytes] : files)
        zip_file_add(archive, name.c_str(), zip_source_buffer(archive, bytes.data(), bytes.size(), 0),
                     ZIP_FL_OVERWRITE);
    // libzip compresses and writes the entries here, so the clock must be read after this call.
    zip_close(archive);
    return ms_since(start);
}

// Flushing dirty pages before the clock starts keeps earlier writes out of the figure. The time
// includes starting a shell, and a failed command is reported but still returns its time.
double shell_ms(const std::string& command) {
    ::sync();
    auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "failed: %s\n", command.c_str());
    return ms_since(start);
}

// Each best is the minimum of its own list, so the two may come from different rounds. Times of
// 120, 100, 110 against 50, 40, 60 give a best ratio of 100 / 40 = 2.50 and a median ratio of 110
// / 50 = 2.20. The early return matters for zero rounds, when there is no minimum to read.
void report(const char* what, const std::vector<double>& ours, const std::vector<double>& floor) {
    if (ours.empty()) return;
    double best = *std::min_element(ours.begin(), ours.end());
    double best_floor = *std::min_element(floor.begin(), floor.end());
    std::printf("%s: best %.1f / %.1f ms, ratio %.2f; median %.1f / %.1f ms, ratio %.2f\n", what, best, best_floor,
                best / best_floor, median(ours), median(floor), median(ours) / median(floor));
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_studio_pack");
    // atoi gives 0 for text that isn't a number; the loop is then skipped and report prints
    // nothing.
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    fs::path root = fs::temp_directory_path() / ("corvanel-studio-pack-bench-" + std::to_string(::getpid()));
    fs::path data = root / "data";
    fs::path instance = data / "instances/bench";
    fs::create_directories(data / "versions/1.21");
    fs::create_directories(instance);
    bench::write_studio_jar(data / "versions/1.21/1.21.jar");
    make_big_pack(root / "big.zip");

    StudioChoices choices;
    // Every slot gets the same recolouring, and its hex colour equals the 0x9a, 0x5c, 0xf0 that
    // bare_styles_pack tints with. Change both together.
    for (const auto& slot : STYLE_SLOTS) choices.emplace(slot.id, Source{OwnSource{"plain", "#9a5cf0"}});

    std::vector<double> apply_ms, bare_ms, import_ms, tools_ms;
    for (int r = 1; r <= rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        auto applied = apply_studio_styles(data, instance, choices);
        double apply = ms_since(start);
        double floor = bare_styles_pack(data / "versions/1.21/1.21.jar", root / "bare.zip");
        // The ratio is ours over the floor, so 150 ms against 100 ms prints as 1.50.
        std::printf("round %d: studio_apply %.1f ms (%s), bare loop + libzip %.1f ms, ratio %.2f\n", r, apply,
                    applied ? "ok" : applied.error().text().c_str(), floor, apply / floor);
        apply_ms.push_back(apply);
        bare_ms.push_back(floor);

        // The cache folder and the copy from the round before are removed, so that each round's
        // import and cp start without them.
        fs::remove_all(studio_cache_dir(data));
        fs::remove(root / "copy.zip");
        // Each side starts with nothing of the other's left to write back.
        ::sync();
        // The clock starts only after the flush above, so waiting for the disk is not charged to
        // the import.
        start = std::chrono::steady_clock::now();
        auto imported = import_studio_pack(data, root / "big.zip");
        double import = ms_since(start);
        // The floor is the sum of two separately timed commands; the flush before each stays
        // outside its time. The single quotes keep a path with spaces as one argument.
        double tools = shell_ms("sha1sum '" + (root / "big.zip").string() + "' >/dev/null") +
                       shell_ms("cp '" + (root / "big.zip").string() + "' '" + (root / "copy.zip").string() + "'");
        std::printf("round %d: studio_import 300 MiB %.1f ms (%s), sha1sum + cp %.1f ms, ratio %.2f\n", r, import,
                    imported ? "ok" : imported.error().text().c_str(), tools, import / tools);
        import_ms.push_back(import);
        tools_ms.push_back(tools);
    }
    report("studio_apply / bare loop + libzip", apply_ms, bare_ms);
    report("studio_import / sha1sum + cp", import_ms, tools_ms);
    fs::remove_all(root);
}
