/*
 * Seals the account store into one file and opens it again, using a key held in the keychain. The
 * file is a 12-byte nonce followed by the AES-256-GCM output. Loading reads, decrypts and parses,
 * giving an empty store when a step fails. Saving may create the key, and sets aside an old file
 * that the key cannot open before writing the new one. The other functions edit, copy or search a
 * Store in memory, so their changes reach the disk through save_accounts.
 */
#include "core/accounts/store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "core/accounts/crypto.hpp"
#include "core/support/files.hpp"
#include "core/support/system.hpp"

namespace corvanel {
namespace {

constexpr std::size_t key_size = 32;
constexpr std::size_t nonce_size = 12;

// Keeps a file the current key cannot open, so the save after it cannot
// destroy accounts a later unlock of the keychain might still recover.
Status keep_unreadable(const fs::path& file, const WallClock& clock) {
    fs::path kept = file;
    kept += ".unreadable-" + std::to_string(clock());
    std::error_code ec;
    fs::rename(file, kept, ec);
    if (ec) return tl::unexpected(io_error("keep the unreadable accounts file as", kept, ec));
    ::chmod(kept.c_str(), 0600);
    return {};
}

Result<std::string> seal_with(std::string_view key, std::string_view plain) {
    // Every seal draws a new nonce, because AES-GCM loses its protection when one repeats under
    // the same key.
    auto nonce = TRY(random_bytes(nonce_size));
    auto sealed = aes256gcm_seal(key, nonce, plain);
    if (!sealed) return fail("cannot encrypt the accounts");
    return nonce + *sealed;
}

bool opens_with(std::string_view bytes, std::string_view key) {
    if (bytes.size() < nonce_size) return false;
    // The plain text is dropped; only whether the bytes authenticate under this key matters.
    return bool(aes256gcm_open(key, bytes.substr(0, nonce_size), bytes.substr(nonce_size)));
}

// The key from the keychain. Only a caller about to encrypt may have a missing
// entry filled with a fresh key: reading a file never mints one, so a locked
// or emptied keychain cannot leave the old file under a key nobody has.
Result<std::string> accounts_key(Keychain& keychain, bool create_when_missing) {
    TRY(keychain.open().map_error(context("cannot open the system keychain")));
    auto entry = accounts_key_entry();
    auto secret = keychain.read_secret(entry);
    // A failed read is kept apart from a missing entry. Taking it for missing would let a save
    // replace a good key with a new one.
    if (!secret) return fail(std::move(secret.error().add_context("cannot read the system keychain")));
    if (*secret) {
        // A key of the wrong size is an error even when creating is allowed, so the stored entry
        // is not overwritten.
        if ((*secret)->size() != key_size) return fail("the stored accounts key is damaged");
        return std::move(**secret);
    }
    if (!create_when_missing) return fail("the system keychain holds no accounts key");
    auto key = TRY(random_bytes(key_size));
    // The key is returned only once the keychain has taken it, so nothing is sealed under a key
    // that was not stored.
    TRY(keychain.store_secret(entry, key).map_error(context("cannot save the accounts key in the system keychain")));
    return key;
}

}  // namespace

KeychainEntry accounts_key_entry() { return {"Corvanel Client", "accounts-key"}; }

std::string store_plain_text(const Store& store) {
    // Every member of a Store has a JSON form, so the writer cannot fail.
    return write_json_compact(store).value_or(std::string());
}

Result<Store> parse_store_text(std::string_view text) { return read_json_text<Store>(text); }

Result<std::string> decrypt_accounts_file(std::string_view bytes, Keychain& keychain) {
    // Tested before the keychain is opened; it also keeps the substr calls below in range.
    if (bytes.size() < nonce_size) return fail("the accounts file is damaged");
    auto key = TRY(accounts_key(keychain, false));
    auto plain = aes256gcm_open(key, bytes.substr(0, nonce_size), bytes.substr(nonce_size));
    if (!plain) return fail("the accounts file cannot be opened on this computer");
    return plain;
}

Store load_accounts(const fs::path& data_dir, Keychain& keychain) {
    auto bytes = read_file(data_dir / accounts_file_name);
    if (!bytes) return Store{};
    auto plain = decrypt_accounts_file(*bytes, keychain);
    if (!plain) return Store{};
    return parse_store_text(*plain).value_or(Store{});
}

Status save_accounts(const fs::path& data_dir, const Store& store, Keychain& keychain, const WallClock& clock) {
    TRY(create_dirs(data_dir));
    auto key = TRY(accounts_key(keychain, true));
    // The key and the sealed bytes are ready before the old file is touched, so a failure up to
    // here leaves it in place.
    auto sealed = TRY(seal_with(key, store_plain_text(store)));
    fs::path file = data_dir / accounts_file_name;
    if (auto old = read_file(file); old && !opens_with(*old, key))
        TRY(keep_unreadable(file, clock).map_error(context("cannot save accounts")));
    AtomicWriteOptions owner_only{.mode = fs::perms::owner_read | fs::perms::owner_write};
    return write_file_atomic(file, sealed, owner_only).map_error(context("cannot save accounts"));
}

void upsert_account(Store& store, Account account) {
    // Copied first, since the account is moved from below.
    store.active = account.uuid;
    auto it = std::find_if(store.accounts.begin(), store.accounts.end(),
                           [&](const Account& stored) { return stored.uuid == account.uuid; });
    if (it != store.accounts.end()) {
        *it = std::move(account);
    } else {
        store.accounts.push_back(std::move(account));
    }
}

void remove_stored_account(Store& store, std::string_view uuid) {
    // `uuid` is read again after the erase, so it must not view a string inside store.accounts.
    std::erase_if(store.accounts, [&](const Account& stored) { return stored.uuid == uuid; });
    if (store.active && *store.active == uuid) {
        // With A, B and C stored and A active, removing A makes B active; removing C leaves A
        // active.
        store.active = store.accounts.empty() ? std::nullopt : std::optional<std::string>(store.accounts.front().uuid);
    }
}

Account clone_account(const Account& account) { return account; }

Store clone_store(const Store& store) {
    Store copy;
    copy.active = store.active;
    copy.accounts.reserve(store.accounts.size());
    for (const auto& account : store.accounts) copy.accounts.push_back(clone_account(account));
    return copy;
}

// The pointer refers into store.accounts, so adding or removing accounts can invalidate it.
const Account* find_account(const Store& store, std::string_view uuid) {
    for (const auto& account : store.accounts)
        if (account.uuid == uuid) return &account;
    return nullptr;
}

const Account* active_account(const Store& store) {
    // An `active` that matches no stored account gives nullptr, just as an empty one does.
    return store.active ? find_account(store, *store.active) : nullptr;
}

}  // namespace corvanel
