// Track covers: the first picture of the file's main tag, else an image file
// beside the track; handed to the page as a data URL and to the game as a
// small PNG. Every failure means no cover; nothing is cached or written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/media/player.hpp"
#include "core/media/tags.hpp"
#include "core/support/error.hpp"
#include "core/support/image.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// A stored picture or image file of this many bytes or more is passed over.
inline constexpr std::uint64_t cover_bytes_limit = 8ull << 20;
inline constexpr std::uint32_t cover_min_side = 16;
inline constexpr std::uint32_t cover_max_side = 512;
inline constexpr int cover_jpeg_quality = 75;
inline constexpr std::uint32_t game_cover_side = 64;

// The picture in the tags wins over "cover.jpg", "cover.png", "folder.jpg" and
// "folder.png" (in that order) in the track's folder; image files are typed by
// their names.
std::optional<CoverArt> find_cover_art(const fs::path& track);

// Without a size, the stored picture unchanged ("data:<mime>;base64,…");
// with one (clamped to 16..512), a square JPEG of that side.
std::optional<std::string> music_cover_data_url(const fs::path& track, std::optional<std::uint32_t> size);

// The track's cover as Base64 of a 64 × 64 PNG, without a prefix.
std::optional<std::string> cover_png_base64(const fs::path& track);

// The same for the track the interface's player last reported.
std::optional<std::string> game_cover_png(PlayerStore& player);

// Scales to cover a side × side square (triangle filter) and cuts out its middle.
Result<RgbaImage> fill_square(const RgbaImage& image, std::uint32_t side);

// 8-bit RGB JPEG; the alpha channel is dropped.
Result<std::string> encode_jpeg(const RgbaImage& image, int quality);

}  // namespace corvanel
