// Full Unicode case mapping (ICU, root locale), where ASCII lower-casing would
// treat names in other scripts differently from the player's file manager.
#pragma once

#include <string>
#include <string_view>

namespace corvanel {

// Lower-cases every character; invalid UTF-8 becomes U+FFFD first.
std::string unicode_lower(std::string_view text);

}  // namespace corvanel
