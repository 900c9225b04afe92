#include "core/packs/login_data.hpp"

#include <array>
#include <string>

#include "core/support/unicode.hpp"

namespace corvanel {

bool is_login_data(std::string_view name) {
    // Full lower-casing: a name like "ACCOUNT" in any script's case form still matches.
    std::string lower = unicode_lower(name);
    if (lower == "online.json") return true;
    constexpr std::array<std::string_view, 6> words{"account", "token", "session", "credential", "secret", "password"};
    for (auto word : words) {
        if (lower.find(word) != std::string::npos) return true;
    }
    return false;
}

}  // namespace corvanel
