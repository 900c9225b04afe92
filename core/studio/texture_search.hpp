// The Studio's search over the game's own block and item textures: each hit
// is a "tex:" slot id the player can style like any slot, with a small picture.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct TextureHit {
    std::string id;     // "tex:" and the path below assets/minecraft/textures/
    std::string label;  // "Deepslate diamond ore (block)"
    std::string src;    // PNG data URL
};

template <>
inline constexpr auto fields<TextureHit> = record_fields("TextureHit", field("id", &TextureHit::id, required),
                                                         field("label", &TextureHit::label, required),
                                                         field("src", &TextureHit::src, required));

// Names considered per search, counted before unreadable pictures are dropped.
inline constexpr std::size_t texture_hit_limit = 48;

// Trimmed of Unicode white space, lower-cased, spaces as "_".
std::string normalize_texture_query(std::string_view query);

// "block/deepslate_diamond_ore.png" → "Deepslate diamond ore (block)".
std::string texture_label(std::string_view name);

// Textures of the newest game jar whose file name holds the query, shorter
// names first. A query under two bytes finds nothing and reads no file.
Result<std::vector<TextureHit>> search_studio_textures(const fs::path& data_dir, std::string_view query);

}  // namespace corvanel
