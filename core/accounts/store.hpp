// The account store: the signed-in Microsoft accounts and the active one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace corvanel {

struct Account {
    std::string uuid;
    std::uint64_t mc_expires_ms = 0;  // when the Minecraft token runs out
};

struct Store {
    std::vector<Account> accounts;
    std::optional<std::string> active;  // uuid of the active account
};

// A skin the player picked for the running game, keyed by player uuid in App.
struct SkinOverride {
    std::optional<std::filesystem::path> file;
    std::optional<std::string> variant;
    std::uint64_t at_ms = 0;
};

// The store in accounts.dat; an empty one when nothing can be read. Never fails.
// Until sign-in lands there is nothing stored, so the store is always empty.
Store load_accounts(const std::filesystem::path& data_dir);

}  // namespace corvanel
