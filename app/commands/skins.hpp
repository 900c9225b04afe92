// The skins and capes commands: the local library (list, add, show, remove,
// the cape the in-game client wears) and the player's Minecraft profile (read
// it, wear a library skin or another arm model, reset the skin, choose an
// official cape).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/command_plumbing.hpp"
#include "core/accounts/skin_library.hpp"

namespace corvanel {

Result<SkinLibrary> skin_library(CommandContext& ctx);
Result<LibrarySkin> skin_add(CommandContext& ctx, std::string path, std::string name, std::string variant);
Result<Json> skin_image(CommandContext& ctx, std::string kind, std::string id);
Result<Json> skin_remove(CommandContext& ctx, std::string id);
// `data_url` must be "data:image/png;base64," and strict standard Base64.
Result<LibraryCape> cape_save(CommandContext& ctx, std::string data_url, std::string name,
                              std::optional<std::uint32_t> frame_ms);
Result<Json> cape_remove(CommandContext& ctx, std::string id);
Result<Json> cape_set_active(CommandContext& ctx, std::optional<std::string> id);

Async<Result<Json>> skin_profile(CommandContext& ctx);
Async<Result<Json>> skin_use(CommandContext& ctx, std::string id, std::string variant);
Async<Result<Json>> skin_set_variant(CommandContext& ctx, std::string variant);
Async<Result<Json>> skin_reset(CommandContext& ctx);
Async<Result<Json>> official_cape(CommandContext& ctx, std::optional<std::string> cape_id);

}  // namespace corvanel
