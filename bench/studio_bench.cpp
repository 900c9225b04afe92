// The Studio's preview grid: 47 own-look previews (a recolouring) from a game
// jar of 4,000 entries, against a bare loop that reads, decodes, tints and
// encodes the same pictures.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>
#include <zip.h>

#include "bench/support/bench.hpp"
#include "bench/support/studio_jar.hpp"
#include "core/archive/zip_reader.hpp"
#include "core/studio/render.hpp"
#include "core/studio/slots.hpp"
#include "core/support/image.hpp"

namespace fs = std::filesystem;
using namespace corvanel;
using bench::ms_since;

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_studio");
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    fs::path data = fs::temp_directory_path() / ("corvanel-studio-bench-" + std::to_string(::getpid()));
    fs::create_directories(data / "versions/1.21");
    auto textures = bench::write_studio_jar(data / "versions/1.21/1.21.jar");
    Source source{OwnSource{"plain", "#9a5cf0"}};
    for (int r = 1; r <= rounds; ++r) {
        auto start = std::chrono::steady_clock::now();
        int shown = 0;
        for (const auto& slot : STYLE_SLOTS)
            if (auto url = render_studio_preview(data, slot.id, source); url && *url) ++shown;
        double previews = ms_since(start);

        // The floor: open the jar once per slot, then read, decode, tint and encode every texture.
        start = std::chrono::steady_clock::now();
        std::size_t encoded = 0;
        for (const auto& slot : STYLE_SLOTS) {
            auto jar = open_zip_file(data / "versions/1.21/1.21.jar", "read");
            for (const auto& texture : slot.textures) {
                auto bytes = read_zip_entry(*jar, "assets/minecraft/" + texture.path);
                if (!bytes) continue;
                auto image = decode_image(*bytes);
                tint_image(*image, Colour{0x9a, 0x5c, 0xf0});
                encoded += encode_png(*image)->size();
            }
        }
        double floor = ms_since(start);
        std::printf("round %d: 47 previews %.1f ms (%d shown), bare loop %.1f ms (%zu bytes), ratio %.2f\n", r,
                    previews, shown, floor, encoded, previews / floor);
    }
    fs::remove_all(data);
}
