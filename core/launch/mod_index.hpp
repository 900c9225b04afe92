// The Fabric mods of one instance, by mod id, as a crash analysis needs them:
// the display name to show and the jar in the mods folder the player can
// switch off. Built fresh for each analysis.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "core/content/jar_meta.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct ModIndexEntry {
    std::string name;  // the mod's display name, or its id when it has none
    std::string file;  // the jar in mods that declares it, or that nests the jar that does
    friend bool operator==(const ModIndexEntry&, const ModIndexEntry&) = default;
};

// Mod id → entry, ids in ascending byte order.
using ModIndex = std::map<std::string, ModIndexEntry>;

// A mod may not make the launcher hold more than jar_meta's nested_jar_limit
// in memory for one of its nested jars, or mod_json_limit for one
// fabric.mod.json; larger ones count as unreadable.

// Every "*.jar" of the folder (exact, lower-case suffix; a switched-off
// ".disabled" jar is left out) with its fabric.mod.json, and the jars it nests
// through "jars". An id a top-level jar declares belongs to that jar (the last
// one listed, when several declare it); an id only nested jars declare belongs
// to the first outer jar met. Unreadable folders, files and archives only
// leave entries out.
ModIndex build_mod_index(const fs::path& mods_dir);

}  // namespace corvanel
