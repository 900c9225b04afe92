// Installing what a friend shared: a resource pack into an instance the player
// picks, or a modpack as a new Fabric instance built from the Minecraft
// version and the Modrinth versions the share names. The share is a
// stranger's data: only Modrinth version ids and one plain version name get
// through, and the new instance's id comes from the title by the usual rule.
#pragma once

#include <optional>
#include <string>

#include "app/command_plumbing.hpp"

namespace corvanel {

// Checks the share and starts its task; the task id, or "This share cannot be
// installed." / "Pick the instance to add the pack to." / "This modpack names
// no Minecraft version." / the content install's refusal. Used by the
// share_install command and the game link (which has no instance).
Result<std::string> start_share_install(CommandContext& ctx, const Json& share,
                                        const std::optional<std::string>& instance);

}  // namespace corvanel
