// Pictures and jars for the Studio's tests.
#pragma once

#include <cstdint>
#include <string>

#include "core/support/image.hpp"

namespace corvanel::testing {

// Pixels are stored as r, g, b, a bytes, so a 2 by 2 image holds 16 of them.
inline RgbaImage solid_image(std::uint32_t width, std::uint32_t height, std::uint8_t r, std::uint8_t g, std::uint8_t b,
                             std::uint8_t a = 255) {
    RgbaImage image{width, height, {}};
    // Widening the width first keeps the product out of 32-bit arithmetic.
    for (std::size_t i = 0; i < std::size_t(width) * height; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
    return image;
}

inline std::string png_of(const RgbaImage& image) { return *encode_png(image); }

}  // namespace corvanel::testing
