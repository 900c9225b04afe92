// Installing an item a friend shared: a resource pack into an instance the
// player picks, or a modpack as a new instance.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

// "version:<id>" for an item whose "version" is a Modrinth version id (8 ASCII
// letters or digits); none otherwise.
std::optional<std::string> modrinth_version_ref(const Json& item);
// The references of a payload list, in order, the unusable items left out.
std::vector<std::string> share_items(const Json& items);

// Checks the share and starts its install task; the task id.
Result<std::string> start_share_install(CommandContext& ctx, const Json& share,
                                        const std::optional<std::string>& instance);

}  // namespace corvanel
