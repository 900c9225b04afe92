// The Studio's commands: the slots and choices, a slot's preview, the brand
// pictures, the texture search, packs from disk and Modrinth, and the styles
// pack itself.
#pragma once

#include <optional>
#include <string>

#include "app/command_plumbing.hpp"
#include "core/studio/local_packs.hpp"
#include "core/studio/source.hpp"
#include "core/studio/texture_search.hpp"

namespace corvanel {

Result<Json> studio_state(CommandContext& ctx);
Result<StudioChoices> studio_choose(CommandContext& ctx, const std::string& slot, const std::optional<Source>& source);
Status studio_apply(CommandContext& ctx, const std::string& id);
Result<std::vector<TextureHit>> studio_textures(CommandContext& ctx, const std::string& query);
Result<std::vector<LocalPack>> studio_local_packs(CommandContext& ctx);
Result<PackSlots> studio_import(CommandContext& ctx, const std::string& path);
// A resource pack from Modrinth into the pack cache.
Async<Result<PackSlots>> studio_pack(CommandContext& ctx, std::string project, std::string title);
// Opens the resource-pack web site in the player's browser.
Status studio_open_packsmc(CommandContext& ctx);

}  // namespace corvanel
