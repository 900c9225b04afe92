#pragma once
// Percent-encoding for the addresses we build from outside text (ids, search
// words), so such text never changes which resource a request names.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvanel {

// application/x-www-form-urlencoded: letters, digits and "*-._" stay, a space
// becomes "+", every other byte "%XX" (upper-case hex).
std::string form_encode(std::string_view text);

// One path segment: unreserved characters stay, every other byte "%XX"; "."
// and ".." are escaped too, so an id never climbs out of its place.
std::string encode_path_segment(std::string_view text);

using QueryParams = std::vector<std::pair<std::string, std::string>>;

// address + "?" + name=value pairs joined by "&", each side form-encoded;
// the address alone without parameters.
std::string with_query(std::string address, const QueryParams& params);

}  // namespace corvanel
