// Whether a Fabric mod's Minecraft dependency ("depends" → "minecraft" in its
// fabric.mod.json) accepts a game version. Only the small part of the syntax
// that mods use in practice is read: alternatives joined by " or ", each a
// list of comparators such as ">=1.20", "~1.21.1" or "1.21.x". "~" and "^" are
// Fabric Loader's ranges; an operator it does not read holds, except "!=",
// which Fabric Loader itself refuses.
#pragma once

#include <string>
#include <string_view>

namespace corvanel {

// Pure and total: an unreadable comparator is ignored or holds, never fails.
bool minecraft_version_matches(std::string_view predicate, std::string_view game_version);

// A game version as Fabric Loader names it when it tests mods against it: a
// pre-release "1.20-pre1" is "1.20-beta.1", a release candidate "1.20-rc1" is
// "1.20-rc.1", so that both sort as Fabric sorts them. Other texts stay.
std::string fabric_minecraft_version(std::string_view game_version);

}  // namespace corvanel
