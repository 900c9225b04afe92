// The Studio's commands: the slots and choices, a slot's preview and the
// brand pictures.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "app/command.hpp"
#include "core/studio/source.hpp"

namespace corvanel {

Result<Json> studio_state(CommandContext& ctx);
Result<StudioChoices> studio_choose(CommandContext& ctx, const std::string& slot, const std::optional<Source>& source);
Result<std::optional<std::string>> studio_preview(CommandContext& ctx, const std::string& slot, const Source& source);
Result<std::map<std::string, std::string>> brand_textures(CommandContext& ctx);

CommandTable studio_commands();

}  // namespace corvanel
