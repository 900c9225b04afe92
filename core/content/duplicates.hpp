// A mod about to join an instance against the jars already in its mods
// folder, managed or placed there by hand: a second copy of one mod id is
// said before it stays, rather than left for the check before Play to find.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/content/jar_meta.hpp"
#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// A jar just added whose mod id another enabled jar of the folder already has.
struct DuplicateMod {
    std::string name;      // the mod's name as the jar already there gives it
    std::string added;     // the new jar
    std::string existing;  // the jar already there
    friend bool operator==(const DuplicateMod&, const DuplicateMod&) = default;
};

// The names of the entries of `folder` (none when it cannot be read).
std::set<std::string> folder_names(const fs::path& folder);

// For each of the `added` jars of `mods`, the first other enabled jar with the
// same mod id; jars without readable metadata take no part.
std::vector<DuplicateMod> find_duplicate_mods(const fs::path& mods, const std::set<std::string>& added,
                                              JarMetaCache& cache = process_jar_cache());

// Removes the `added` jars again and fails naming each copy already there,
// when there is one; otherwise keeps them and succeeds.
Status refuse_duplicate_mods(const fs::path& mods, const std::set<std::string>& added,
                             JarMetaCache& cache = process_jar_cache());

}  // namespace corvanel
