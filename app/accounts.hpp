// The account store as the running launcher shares it: snapshots and their
// saves in order, the active account, and fresh Minecraft tokens for play and
// for profile changes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/accounts/redirect.hpp"
#include "core/accounts/store.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

struct App;
class Shell;

// What a caller of fresh_account plays or calls the profile with.
struct FreshLogin {
    std::string name;
    std::string uuid;
    std::string mc_token;
};

// A token counts as fresh while its expiry is more than this far ahead.
inline constexpr std::uint64_t fresh_token_margin_ms = 300'000;

// A copy of the whole store, numbered in the order copies were taken.
struct StoreSnapshot {
    Store store;
    std::uint64_t generation = 0;
};

// Call with app.accounts_lock held, right after the change.
StoreSnapshot take_store_snapshot(App& app);

// Saves one snapshot with App's keychain, on the blocking pool. Saves take
// turns on one lock, and a snapshot older than one already written is not
// written again (the newer one holds its change), so the file always ends with
// the last copy taken.
Async<Status> save_store_snapshot_async(App& app, StoreSnapshot snapshot);

// A copy of the store, for a view of the accounts.
Store stored_accounts(App& app);

// Whether an account with this uuid is stored.
bool is_signed_in(App& app, const std::string& uuid);

// One change to the store under its lock, and the snapshot that holds it; a
// failing `change` takes no snapshot.
Result<StoreSnapshot> change_accounts(App& app, const std::function<Status(Store&)>& change);

// The store's active uuid when it names a stored account.
std::optional<std::string> active_account_uuid(App& app);

// The account with this uuid, or the active one without, with a token that
// stays valid for more than five minutes: refreshed and saved when due. None
// when there is no such account (also when it was removed while refreshing).
// Never changes which account is active.
Async<Result<std::optional<FreshLogin>>> fresh_account(App& app, std::optional<std::string> uuid);

// At start-up, when the active token runs out within six hours: refreshes the
// active account and saves. Failures are dropped; the next use tries again.
Async<void> refresh_stored_account_task(std::shared_ptr<App> app);

struct SignInOptions {
    std::chrono::milliseconds limit{300'000};  // for the player to finish in the browser
    RedirectWaitOptions wait;
};

// The browser sign-in with PKCE through a loopback redirect, the token
// exchange and the Xbox/Minecraft chain; the account is stored as the active
// one and saved (a failed save fails, the account stays in memory).
Async<Result<FreshLogin>> sign_in_new_account(App& app, Shell& shell, TaskProgressPtr progress,
                                              SignInOptions options = {});

// Ends the wait for the browser of the sign-in in progress, which then fails
// with "Sign-in cancelled." (kind `cancelled`); false when none waits.
bool cancel_sign_in(App& app);

// The add_account task: the browser sign-in with PKCE through a loopback
// redirect, the token exchange and the Xbox/Minecraft chain; the account is
// stored as the active one and saved. The result is {"account": name}.
Async<Result<Json>> add_account_task(App& app, Shell& shell, TaskProgressPtr progress, SignInOptions options = {});

}  // namespace corvanel
