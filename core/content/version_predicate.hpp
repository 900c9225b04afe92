// Whether a Fabric mod's Minecraft dependency ("depends" → "minecraft" in its
// fabric.mod.json: one predicate or a list of alternatives) accepts a game
// version. Fabric Loader decides that for the game, so it is decided here as
// the loader does: the game's version is first given the name the loader
// gives it ("1.20-pre1" is "1.20-beta.1", "23w13a" is "1.20-alpha.23.13.a"),
// then the predicates are read as the loader reads them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

// Pure and total: a predicate the loader cannot read refuses every version.
bool minecraft_version_matches(const std::vector<std::string>& alternatives, std::string_view game_version);

// A game version as Fabric Loader names it when it tests mods against it:
// pre-releases are "-beta.N" ("-rc.N" up to 1.16), release candidates "-rc.N",
// weekly snapshots "-alpha.YY.W.x" of the release they lead to, experimental
// snapshots "-Experimental.N", and the year-numbered "-snapshot-N", "-pre-N"
// and "-rc-N" are "-alpha.N", "-pre.N" and "-rc.N". Other texts are tidied as
// the loader tidies them (separators between digits and letters).
std::string fabric_minecraft_version(std::string_view game_version);

}  // namespace corvanel
