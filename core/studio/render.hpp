// One style slot and its source turned into the styles pack's files, and the
// small picture the Studio shows for it. Reads the game jar or a cached pack;
// writes nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/zip_reader.hpp"
#include "core/studio/slots.hpp"
#include "core/studio/source.hpp"
#include "core/support/error.hpp"
#include "core/support/image.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct StyleFile {
    std::string path;  // below "assets/minecraft/" in the pack
    std::string bytes;
};

// The slot's textures as the zip holds them (an enclosing folder is looked
// through; older names are tried in order), each stored under its current
// name, followed by its ".mcmeta" when the zip has one.
std::vector<StyleFile> read_slot_textures(const ZipArchive& archive, const std::vector<SlotTexture>& textures);

// The table slots the pack has at least one texture of, in table order.
std::vector<std::string> slots_in_pack(const ZipArchive& archive);

Result<std::vector<StyleFile>> build_styles_pack(const fs::path& data_dir, std::string_view slot, const Source& source,
                                                 const std::optional<std::string>& minecraft);

// The preview as a PNG data URL; nothing when the slot has nothing to show.
Result<std::optional<std::string>> render_studio_preview(const fs::path& data_dir, std::string_view slot,
                                                         const Source& source);

// The pixel work of an own look, exposed for its tests.
void tint_image(RgbaImage& image, const Colour& colour);
void clear_crystal(RgbaImage& image);
void lower_fire(RgbaImage& image);
Result<std::string> rewrite_hand_model(std::string_view model_json, bool small, bool low);

// The Studio's pack cache, cache/studio in the data folder (nothing is created).
fs::path studio_cache_dir(const fs::path& data_dir);
// The path of a pack in the Studio's pack cache.
fs::path studio_pack_path(const fs::path& data_dir, const std::string& file);

}  // namespace corvanel
