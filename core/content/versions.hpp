// Mod versions as Fabric mods write them. Duplicates sort by a lenient reading
// in which any text is a version; predicates (">=1.0 <2.0", "1.20.x", "~1.2",
// "*") are read exactly as Fabric Loader reads them, so a check here agrees
// with the loader that will run the game.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace corvanel {

struct ParsedVersion {
    std::vector<std::uint64_t> segments;  // never empty
    bool pre_release = false;             // a "-" before any "+"
};

// <0, 0 or >0 as a is less than, equal to or greater than b. A pre-release is
// less than the same numbers without one; pre-release texts are not compared.
int compare_versions(std::string_view a, std::string_view b);

// The order Fabric Loader gives two semantic versions: the numbers first, then
// a pre-release sorts below the same numbers without one, and two pre-release
// parts compare piece by piece ("beta.2" < "beta.10" < "rc.1"); an empty one,
// as in "1.19.3-", sorts below every other. A text that is no semantic
// version compares as text, as the loader compares it.
int compare_semantic_versions(std::string_view a, std::string_view b);

// True when the installed version satisfies one of the alternatives, as
// Fabric Loader decides: each alternative is terms split at spaces that must
// all hold ("*" and empty terms hold). An empty list never matches, and
// neither does a list holding an alternative the loader cannot read (">=",
// ">1.20.x", "<foo"): the loader refuses such a mod on every version.
bool version_predicate_matches(std::string_view installed, const std::vector<std::string>& alternatives);

}  // namespace corvanel
