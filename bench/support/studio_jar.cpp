/*
 * Builds a zip of generated PNG pictures: the names are collected first, then each gets a picture
 * seeded by its index, and libzip writes them all on close.
 */
#include "bench/support/studio_jar.hpp"

#include <zip.h>

#include "core/studio/slots.hpp"
#include "core/support/image.hpp"

namespace corvanel::bench {

std::string texture_png(std::uint32_t seed) {
    RgbaImage image{16, 16, {}};
    // Channels wrap at 256: with seed 5, pixel 40 has red 40 * 7 + 5 = 285, stored as 29.
    for (std::uint32_t i = 0; i < 256; ++i)
        image.pixels.insert(image.pixels.end(),
                            {std::uint8_t(i * 7 + seed), std::uint8_t(i * 3), std::uint8_t(seed), 255});
    return *encode_png(image);
}

std::vector<std::string> write_studio_jar(const std::filesystem::path& path) {
    std::vector<std::string> names;
    for (const auto& slot : STYLE_SLOTS)
        for (const auto& texture : slot.textures) names.push_back("assets/minecraft/" + texture.path);
    names.push_back("assets/minecraft/textures/item/diamond_sword.png");
    std::vector<std::string> textures = names;
    for (int i = 0; names.size() < 4000; ++i)
        names.push_back("assets/minecraft/textures/block/filler_" + std::to_string(i) + ".png");
    int code = 0;
    zip_t* jar = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    std::vector<std::string> bodies;
    // zip_source_buffer with 0 as its last argument borrows the bytes until zip_close, so the
    // strings must neither move nor die before then.
    bodies.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        bodies.push_back(texture_png(std::uint32_t(i)));
        zip_file_add(jar, names[i].c_str(), zip_source_buffer(jar, bodies.back().data(), bodies.back().size(), 0),
                     ZIP_FL_OVERWRITE);
    }
    zip_close(jar);
    return textures;
}

}  // namespace corvanel::bench
