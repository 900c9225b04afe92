// What installation asks of a library or an argument on this machine (Linux
// on x86-64): the key that deduplicates libraries, the file path of a maven
// coordinate, whether a list of rules admits something, the flattening of an
// argument list, and the digest in a published ".sha1" file. All pure text work.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game/mojang.hpp"
#include "core/support/error.hpp"

namespace corvanel {

// group:artifact, or group:artifact:classifier for four parts; the version is
// left out so all versions of one library share a key.
std::string maven_key(std::string_view coordinate);

// "group/as/folders/artifact/version/artifact-version[-classifier].ext", or
// "bad maven coordinate: <coordinate>" for anything but three or four parts.
Result<std::string> maven_path(std::string_view coordinate);

// The last rule that applies here decides; no rule applying denies; an empty list admits.
bool rules_allow(const std::vector<Rule>& rules, bool custom_resolution);

// Plain strings and the values of admitted entries, in order; placeholders stay.
std::vector<std::string> flatten_arguments(const std::vector<Argument>& arguments, bool custom_resolution);

// The first whitespace-delimited token, lower-cased, when it is 40 hex digits.
std::optional<std::string> first_token_lowercase(std::string_view text);

}  // namespace corvanel
