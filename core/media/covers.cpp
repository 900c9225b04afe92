#include "core/media/covers.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include <stb_image_resize.h>
#include <stb_image_write.h>

#include "core/support/files.hpp"
#include "core/support/minisign.hpp"

namespace corvanel {
namespace {

struct CoverFile {
    std::string_view name;
    std::string_view mime;
};

constexpr std::array<CoverFile, 4> cover_files{{
    {"cover.jpg", "image/jpeg"},
    {"cover.png", "image/png"},
    {"folder.jpg", "image/jpeg"},
    {"folder.png", "image/png"},
}};

void append_bytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), std::size_t(size));
}

// Pixels of `width` × `height` rows `stride` bytes apart, scaled whole with the
// box filter: the one the scaler computes without tripping its assertions.
Result<RgbaImage> box_scale_pixels(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                   std::size_t stride, std::uint32_t out_width, std::uint32_t out_height) {
    RgbaImage out{out_width, out_height, std::vector<std::uint8_t>(std::size_t(out_width) * out_height * 4)};
    int ok = stbir_resize_uint8_generic(pixels, int(width), int(height), int(stride), out.pixels.data(), int(out_width),
                                        int(out_height), int(out_width * 4), 4, 3, 0, STBIR_EDGE_CLAMP,
                                        STBIR_FILTER_BOX, STBIR_COLORSPACE_LINEAR, nullptr);
    if (!ok) return fail("cannot scale the picture");
    return out;
}

std::optional<RgbaImage> decode_cover(const fs::path& track) {
    auto cover = find_cover_art(track);
    if (!cover) return std::nullopt;
    // The type comes from the bytes, whatever the name or the tag says.
    auto image = decode_image(cover->data);
    if (!image) return std::nullopt;
    return std::move(*image);
}

// Exactly width × height, each pixel the average of the source pixels under it.
Result<RgbaImage> box_scale(const RgbaImage& image, std::uint32_t width, std::uint32_t height) {
    if (image.width == 0 || image.height == 0 || width == 0 || height == 0)
        return fail("cannot scale an empty picture");
    return box_scale_pixels(image.pixels.data(), image.width, image.height, image.width * 4, width, height);
}

}  // namespace

std::optional<CoverArt> find_cover_art(const fs::path& track) {
    if (auto picture = read_tag_picture(track, cover_bytes_limit)) return picture;
    fs::path folder = track.parent_path();
    if (folder.empty()) return std::nullopt;
    for (const CoverFile& file : cover_files) {
        // Smaller than the limit, as a tag's picture must be.
        auto bytes = read_file(folder / file.name, cover_bytes_limit - 1);
        if (bytes && *bytes) return CoverArt{std::string(file.mime), std::move(**bytes)};
    }
    return std::nullopt;
}

Result<RgbaImage> fill_square(const RgbaImage& image, std::uint32_t side) {
    if (image.width == 0 || image.height == 0 || side == 0) return fail("cannot scale an empty picture");
    // Only the square in the middle is scaled, whole: scaling a long strip
    // first could ask for more memory than the machine has, and the scaler's
    // sub-region path (like its triangle filter when shrinking) trips its own
    // assertion for ordinary sizes such as 225 × 225 at 160.
    std::uint32_t crop = std::min(image.width, image.height);
    std::size_t left = (image.width - crop) / 2, top = (image.height - crop) / 2;
    const std::uint8_t* corner = image.pixels.data() + (top * image.width + left) * 4;
    return box_scale_pixels(corner, crop, crop, image.width * 4, side, side);
}

Result<std::string> encode_jpeg(const RgbaImage& image, int quality) {
    if (image.width == 0 || image.height == 0 || image.pixels.size() != std::size_t(image.width) * image.height * 4)
        return fail("cannot encode an empty picture");
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t(image.width) * image.height * 3);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        rgb.insert(rgb.end(), image.pixels.begin() + std::ptrdiff_t(i), image.pixels.begin() + std::ptrdiff_t(i) + 3);
    std::string out;
    if (!stbi_write_jpg_to_func(append_bytes, &out, int(image.width), int(image.height), 3, rgb.data(), quality))
        return fail("cannot encode the picture as JPEG");
    return out;
}

std::optional<std::string> music_cover_data_url(const fs::path& track, std::optional<std::uint32_t> size) {
    if (!size) {
        auto cover = find_cover_art(track);
        if (!cover) return std::nullopt;
        return "data:" + cover->mime + ";base64," + encode_base64(cover->data);
    }
    std::uint32_t side = std::clamp(*size, cover_min_side, cover_max_side);
    auto image = decode_cover(track);
    if (!image) return std::nullopt;
    auto square = fill_square(*image, side);
    if (!square) return std::nullopt;
    auto jpeg = encode_jpeg(*square, cover_jpeg_quality);
    if (!jpeg) return std::nullopt;
    return "data:image/jpeg;base64," + encode_base64(*jpeg);
}

std::optional<std::string> cover_png_base64(const fs::path& track) {
    auto image = decode_cover(track);
    if (!image) return std::nullopt;
    auto small = box_scale(*image, game_cover_side, game_cover_side);
    if (!small) return std::nullopt;
    auto png = encode_png(*small);
    if (!png) return std::nullopt;
    return encode_base64(*png);
}

std::optional<std::string> game_cover_png(PlayerStore& player) {
    auto playing = current_own_player(player);
    if (!playing) return std::nullopt;
    return cover_png_base64(playing->path);
}

}  // namespace corvanel
