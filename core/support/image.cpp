/*
 * Turns encoded pictures into RGBA pixels and back, with libwebp for WebP and stb_image for the
 * rest. Both decoding paths read the size from the header, pass it through check_size and only
 * then decode, so an oversized picture fails before its pixels are allocated. Encoding collects
 * the PNG in a string through a callback.
 */
#include "core/support/image.hpp"

#include <cstring>

#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/decode.h>

#include "core/support/minisign.hpp"

namespace corvanel {

namespace {

// Bytes 4 to 7 hold the RIFF chunk's length, which differs from file to file, so they are left out
// of the comparison.
bool is_webp(std::string_view bytes) {
    return bytes.size() >= 12 && bytes.substr(0, 4) == "RIFF" && bytes.substr(8, 4) == "WEBP";
}

Status check_size(int width, int height, std::uint64_t limit) {
    if (width <= 0 || height <= 0) return fail("the picture has no pixels");
    // The product is formed in 64 bits, where two positive ints times 4 cannot overflow. Under a
    // limit of 512 MiB a square of 11585 pixels a side (536848900 bytes) passes and one of 11586
    // (536941584 bytes) fails.
    if (std::uint64_t(width) * std::uint64_t(height) * 4 > limit)
        return fail("the picture is too large (" + std::to_string(width) + " × " + std::to_string(height) + ")");
    return {};
}

Result<RgbaImage> decode_webp(std::string_view bytes, std::uint64_t limit) {
    auto data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int width = 0, height = 0;
    if (!WebPGetInfo(data, bytes.size(), &width, &height)) return fail("not a readable WebP picture");
    TRY(check_size(width, height, limit));
    RgbaImage image{std::uint32_t(width), std::uint32_t(height), {}};
    image.pixels.resize(std::size_t(width) * height * 4);
    if (!WebPDecodeRGBAInto(data, bytes.size(), image.pixels.data(), image.pixels.size(), width * 4))
        return fail("not a readable WebP picture");
    return image;
}

// The stb_image_write callback: `context` is the string that encode_png hands over.
void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

}  // namespace

Result<RgbaImage> decode_image(std::string_view bytes, std::uint64_t limit) {
    if (is_webp(bytes)) return decode_webp(bytes, limit);
    auto data = reinterpret_cast<const stbi_uc*>(bytes.data());
    int length = bytes.size() > std::size_t(INT32_MAX) ? INT32_MAX : int(bytes.size());
    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &channels))
        return fail(std::string("cannot decode the picture: ") + stbi_failure_reason());
    TRY(check_size(width, height, limit));
    // The final 4 asks for RGBA whatever the file stores; `channels` receives the file's own count
    // and must not be used to size the buffer.
    stbi_uc* decoded = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (!decoded) return fail(std::string("cannot decode the picture: ") + stbi_failure_reason());
    RgbaImage image{std::uint32_t(width), std::uint32_t(height), {}};
    image.pixels.assign(decoded, decoded + std::size_t(width) * height * 4);
    stbi_image_free(decoded);
    return image;
}

Result<RgbaImage> decode_png(std::string_view bytes, std::uint64_t limit) {
    // The decoder takes a PNG by its signature, so these bytes pick its PNG reader.
    constexpr std::string_view signature("\x89PNG\r\n\x1a\n", 8);
    if (!bytes.starts_with(signature)) return fail("not a PNG picture");
    return decode_image(bytes, limit);
}

Result<std::string> encode_png(const RgbaImage& image) {
    // The writer gets a bare pointer and reads width * 4 bytes for each row, so a pixel vector of
    // another length is refused here; a 2 × 3 picture must hold exactly 24 bytes.
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t(image.width) * image.height * 4)
        return fail("cannot encode an empty picture");
    std::string out;
    if (!stbi_write_png_to_func(append_bytes, &out, int(image.width), int(image.height), 4, image.pixels.data(),
                                int(image.width * 4)))
        return fail("cannot encode the picture as PNG");
    return out;
}

Result<std::string> encode_png_data_url(const RgbaImage& image) {
    auto png = TRY(encode_png(image));
    return "data:image/png;base64," + encode_base64(png);
}

}  // namespace corvanel
