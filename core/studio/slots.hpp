// The things of the game the Studio can restyle: 47 fixed style slots, and
// "tex:" ids that stand for any single block or item texture.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"

namespace corvanel {

struct SlotTexture {
    std::string path;                    // below a pack's "assets/minecraft/", current game versions
    std::vector<std::string> fallbacks;  // the same picture under older names, in order
};

// A region of a texture, each value a fraction of the texture's width or height.
struct PreviewCrop {
    float x = 0, y = 0, width = 0, height = 0;
};

struct StyleSlot {
    std::string id;
    std::string label;
    std::string group;
    std::vector<std::string> looks;  // "colour" and the look words the slot offers
    std::vector<SlotTexture> textures;
    // The few slots that have these get them after the table, which leaves them out.
    std::vector<PreviewCrop> preview_crops = {};
    std::vector<std::string> models = {};  // item models the "small" and "low" looks rewrite
    std::optional<std::string> preview_texture = {};
};

extern const std::vector<StyleSlot> STYLE_SLOTS;

struct ResolvedSlot {
    std::vector<SlotTexture> textures;
    std::vector<PreviewCrop> preview_crops;
    std::vector<std::string> models;
    std::optional<std::string> preview_texture;
};

// A table slot by its exact id, or the one texture a "tex:block/…" or
// "tex:item/…" id names.
Result<ResolvedSlot> resolve_style_slot(std::string_view id);

}  // namespace corvanel
