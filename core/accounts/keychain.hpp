// The desktop keychain as the accounts use it: one secret per entry, found by
// a service name and a user name. The Secret Service (over D-Bus) is the real
// one; tests may hand in their own.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

struct KeychainEntry {
    std::string service;
    std::string user;
};

class Keychain {
public:
    virtual ~Keychain() = default;
    // Connects; the keychain's own error when it cannot.
    virtual Status open() = 0;
    // The entry's secret bytes, none when there is no such entry.
    virtual Result<std::optional<std::string>> read_secret(const KeychainEntry& entry) = 0;
    // Creates or replaces the entry.
    virtual Status store_secret(const KeychainEntry& entry, std::string_view secret) = 0;
};

using KeychainPtr = std::shared_ptr<Keychain>;

// The Secret Service of the user's session bus (libsecret). Every call blocks
// on D-Bus: keep it off the main loop.
KeychainPtr secret_service_keychain();

}  // namespace corvanel
