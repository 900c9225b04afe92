#include "app/accounts.hpp"

#include <utility>

#include "app/state.hpp"
#include "core/accounts/microsoft.hpp"
#include "core/support/blocking.hpp"
#include "core/support/system.hpp"

namespace corvanel {
namespace {

FreshLogin login_of(const Account& account) { return {account.name, account.uuid, account.mc_token}; }

std::optional<Account> copy_account(App& app, const std::optional<std::string>& uuid) {
    std::lock_guard guard(app.accounts_lock);
    const Account* found = uuid ? find_account(app.accounts, *uuid) : active_account(app.accounts);
    if (!found) return std::nullopt;
    return clone_account(*found);
}

}  // namespace

StoreSnapshot take_store_snapshot(App& app) { return {clone_store(app.accounts), ++app.accounts_generation}; }

Status save_store_snapshot(App& app, const StoreSnapshot& snapshot) {
    std::lock_guard guard(app.accounts_save_lock);
    if (snapshot.generation <= app.accounts_saved_generation) return {};
    TRY(save_accounts(app.data_dir, snapshot.store, *app.keychain));
    app.accounts_saved_generation = snapshot.generation;
    return {};
}

Async<Status> save_store_snapshot_async(App& app, StoreSnapshot snapshot) {
    auto saving =
        offload(blocking_pool(), [&app, snapshot = std::move(snapshot)] { return save_store_snapshot(app, snapshot); });
    co_return co_await std::move(saving);
}

std::optional<std::string> active_account_uuid(App& app) {
    std::lock_guard guard(app.accounts_lock);
    const Account* active = active_account(app.accounts);
    if (!active) return std::nullopt;
    return active->uuid;
}

Async<Result<std::optional<FreshLogin>>> fresh_account(App& app, std::optional<std::string> uuid) {
    auto account = copy_account(app, uuid);
    if (!account) co_return std::optional<FreshLogin>();
    if (account->mc_expires_ms > now_ms() + fresh_token_margin_ms) co_return login_of(*account);

    auto refreshing = refresh_account(*app.http_client, app.endpoints, *account);
    CO_TRY_AWAIT(auto renewed, std::move(refreshing));
    FreshLogin login = login_of(renewed);

    StoreSnapshot snapshot;
    {
        std::lock_guard guard(app.accounts_lock);
        // An account removed during the exchange stays removed.
        if (!find_account(app.accounts, account->uuid)) co_return std::optional<FreshLogin>();
        auto chosen = app.accounts.active;
        upsert_account(app.accounts, std::move(renewed));
        app.accounts.active = std::move(chosen);
        snapshot = take_store_snapshot(app);
    }
    CO_CHECK_AWAIT(save_store_snapshot_async(app, std::move(snapshot)));
    co_return login;
}

Async<void> refresh_stored_account_task(std::shared_ptr<App> app) {
    auto account = copy_account(*app, std::nullopt);
    if (!account) co_return;
    auto refreshing = refresh_account(*app->http_client, app->endpoints, *account);
    auto renewed = co_await std::move(refreshing);
    if (!renewed) co_return;

    StoreSnapshot snapshot;
    {
        std::lock_guard guard(app->accounts_lock);
        if (!find_account(app->accounts, account->uuid)) co_return;
        auto chosen = app->accounts.active;
        upsert_account(app->accounts, std::move(*renewed));
        // The refreshed entry becomes active (a changed uuid included), unless
        // the player chose another account while the exchange ran.
        if (chosen != account->uuid) app->accounts.active = std::move(chosen);
        snapshot = take_store_snapshot(*app);
    }
    auto saving = save_store_snapshot_async(*app, std::move(snapshot));
    (void)co_await std::move(saving);
}

}  // namespace corvanel
