// Mod versions as Fabric mods write them, read leniently: any text is a
// version, and predicates (">=1.0 <2.0", "1.20.x", "~1.2", "*") never fail.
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

// The order Fabric Loader gives two versions: the numbers first, then a
// pre-release sorts below the same numbers without one, and two pre-release
// parts compare piece by piece ("beta.2" < "beta.10" < "rc.1"); an empty one,
// as in "1.19.3-", sorts below every other.
int compare_semantic_versions(std::string_view a, std::string_view b);

// Fabric Loader's ranges "~rest" (not below rest, same first two numbers) and
// "^rest" (not below rest, same first number); `op` is '~' or '^'.
bool same_range_holds(char op, std::string_view installed, std::string_view rest);

// True when the installed version satisfies one of the alternatives; each
// alternative is white-space separated tokens that must all pass. An empty
// list never matches; an empty alternative always does.
bool version_predicate_matches(std::string_view installed, const std::vector<std::string>& alternatives);

}  // namespace corvanel
