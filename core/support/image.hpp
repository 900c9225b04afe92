// Pictures as 8-bit RGBA with straight alpha, rows top to bottom: decoding of
// PNG, JPEG, GIF and WebP (recognised from the data), PNG encoding and data URLs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"

namespace corvanel {

struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;  // width * height * 4

    std::uint8_t* at(std::uint32_t x, std::uint32_t y) { return &pixels[(std::size_t(y) * width + x) * 4]; }
    const std::uint8_t* at(std::uint32_t x, std::uint32_t y) const { return &pixels[(std::size_t(y) * width + x) * 4]; }
};

// A decoded picture may take at most this much memory.
inline constexpr std::uint64_t image_memory_limit = 512ull << 20;

// The size is read from the header first: a side of 0 or a picture over the
// limit fails before anything is decoded.
Result<RgbaImage> decode_image(std::string_view bytes, std::uint64_t memory_limit = image_memory_limit);

// The same for PNG only: bytes of any other format fail, whatever the file is called.
Result<RgbaImage> decode_png(std::string_view bytes, std::uint64_t memory_limit = image_memory_limit);

Result<std::string> encode_png(const RgbaImage& image);

// "data:image/png;base64," and the PNG in standard Base64.
Result<std::string> encode_png_data_url(const RgbaImage& image);

}  // namespace corvanel
