// Pictures, jars and archive readers for the Studio's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/support/image.hpp"

namespace corvanel::testing {

inline RgbaImage solid_image(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                             std::uint8_t a = 255) {
    RgbaImage image{width, height, {}};
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
    return image;
}

inline std::string png_of(const RgbaImage& image) { return *encode_png(image); }

// One entry as the archive's central directory stores it.
struct CentralEntry {
    std::string name;
    std::uint16_t method = 0;
    std::uint16_t dos_time = 0;
    std::uint16_t dos_date = 0;
    std::uint8_t made_by_system = 0;
    std::uint32_t external = 0;
};

inline std::uint32_t little(const std::string& bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = value << 8 | std::uint8_t(bytes.at(at + std::size_t(i)));
    return value;
}

// Read straight from the bytes, so the test sees what any unzip tool sees.
inline std::vector<CentralEntry> central_directory(const std::string& zip) {
    std::size_t end = zip.rfind(std::string("PK\x05\x06", 4));
    std::size_t count = little(zip, end + 10, 2);
    std::size_t at = little(zip, end + 16, 4);
    std::vector<CentralEntry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        CentralEntry entry;
        entry.made_by_system = std::uint8_t(zip.at(at + 5));
        entry.method = std::uint16_t(little(zip, at + 10, 2));
        entry.dos_time = std::uint16_t(little(zip, at + 12, 2));
        entry.dos_date = std::uint16_t(little(zip, at + 14, 2));
        std::size_t name_length = little(zip, at + 28, 2);
        std::size_t extra_length = little(zip, at + 30, 2);
        std::size_t comment_length = little(zip, at + 32, 2);
        entry.external = little(zip, at + 38, 4);
        entry.name = zip.substr(at + 46, name_length);
        entries.push_back(entry);
        at += 46 + name_length + extra_length + comment_length;
    }
    return entries;
}

}  // namespace corvanel::testing
