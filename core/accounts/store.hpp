// The account store: every Microsoft account signed in to the launcher, with
// the tokens to play and to change skins, kept in accounts.dat encrypted with
// AES-256-GCM under a 32-byte key that lives only in the desktop keychain.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/accounts/keychain.hpp"
#include "core/support/error.hpp"
#include "core/support/record.hpp"
#include "core/support/system.hpp"

namespace corvanel {

struct Account {
    std::string uuid;       // the Minecraft profile id; the account's identity in the store
    std::string name = {};  // the player name
    std::optional<std::string> skin_url = {};
    std::string ms_refresh_token = {};
    std::string mc_token = {};
    std::uint64_t mc_expires_ms = 0;  // from this instant mc_token counts as expired
};

struct Store {
    std::optional<std::string> active;  // uuid of the account chosen for play
    std::vector<Account> accounts;      // a new account is appended; one entry per uuid
};

template <>
inline constexpr auto fields<Account> = record_fields(                //
    "Account",                                                        //
    field("uuid", &Account::uuid, required),                          //
    field("name", &Account::name, required),                          //
    field("skin_url", &Account::skin_url),                            //
    field("ms_refresh_token", &Account::ms_refresh_token, required),  //
    field("mc_token", &Account::mc_token, required),                  //
    field("mc_expires_ms", &Account::mc_expires_ms, required));

template <>
inline constexpr auto fields<Store> = record_fields(  //
    "Store",                                          //
    field("active", &Store::active),                  //
    field("accounts", &Store::accounts, required));

// The skin an account wears since the launcher changed it, kept in App for the
// in-game client, keyed by player uuid (see skin_override_key).
struct SkinOverride {
    std::optional<std::filesystem::path> file;  // the local image, when one is known
    std::optional<std::string> variant;         // the model as the caller gave it
    std::uint64_t rev = 0;                      // when it changed, Unix ms
    bool reset = false;                         // back to the default skin
};

inline constexpr std::string_view accounts_file_name = "accounts.dat";
// The keychain entry holding the key.
KeychainEntry accounts_key_entry();

// The compact plain text, and its strict reading.
std::string store_plain_text(const Store& store);
Result<Store> parse_store_text(std::string_view text);

Result<std::string> decrypt_accounts_file(std::string_view bytes, Keychain& keychain);

// The store in accounts.dat; an empty one when anything goes wrong, silently.
// A missing file costs no keychain call.
Store load_accounts(const std::filesystem::path& data_dir, Keychain& keychain);

// Writes the whole store. An accounts.dat this machine's key cannot open is
// first kept beside it as accounts.dat.unreadable-<ms> (owner-only), so a
// locked keychain or a damaged file never costs the player the old accounts.
// Callers serialise their saves (see the app's account saves).
Status save_accounts(const std::filesystem::path& data_dir, const Store& store, Keychain& keychain,
                     const WallClock& clock = now_ms);

// Replaces the entry with the same uuid in its place or appends; makes it active.
void upsert_account(Store& store, Account account);
// Drops every entry with the uuid; an active one passes to the first remaining.
void remove_stored_account(Store& store, std::string_view uuid);

// Deep copies, for the snapshot a save writes.
Account clone_account(const Account& account);
Store clone_store(const Store& store);

// The stored account with exactly this uuid.
const Account* find_account(const Store& store, std::string_view uuid);
// The account `active` names, when it names a stored one.
const Account* active_account(const Store& store);

}  // namespace corvanel
