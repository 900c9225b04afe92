// The table of real version predicates with Fabric Loader's verdicts
// (tests/core/content/fabric_predicates.json), read by the test of every
// place that decides whether a mod fits: the reading itself, the check before
// Play, adding files and bringing mods across in an import.
#pragma once

#include <string>
#include <vector>

#include "core/support/json_node.hpp"

namespace corvanel::testing {

struct MinecraftPredicateRow {
    Json depends;  // the "minecraft" value of "depends", a text or a list as the mod wrote it
    std::string game;
    bool loads = false;
    std::string from;

    std::vector<std::string> alternatives() const;
    // How the row reads in a failure message.
    std::string label() const;
};

struct ModPredicateRow {
    std::string depends;
    std::string installed;
    bool loads = false;
    std::string from;
};

struct VersionNameRow {
    std::string mojang;
    std::string fabric;
    std::string from;
};

struct PredicateTable {
    std::vector<MinecraftPredicateRow> minecraft;
    std::vector<ModPredicateRow> mods;
    std::vector<VersionNameRow> names;
};

// Read once; a table that cannot be read fails the calling test.
const PredicateTable& predicate_table();

}  // namespace corvanel::testing
