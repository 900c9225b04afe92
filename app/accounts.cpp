#include "app/accounts.hpp"

#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>

#include "app/shell.hpp"
#include "app/state.hpp"
#include "core/accounts/microsoft.hpp"
#include "core/accounts/signin.hpp"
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

// Blocks; a snapshot not newer than the last one written is skipped.
Status save_store_snapshot(App& app, const StoreSnapshot& snapshot) {
    std::lock_guard guard(app.accounts_save_lock);
    if (snapshot.generation <= app.accounts_saved_generation) return {};
    TRY(save_accounts(app.data_dir, snapshot.store, *app.keychain, app.clock));
    app.accounts_saved_generation = snapshot.generation;
    return {};
}

}  // namespace

StoreSnapshot take_store_snapshot(App& app) { return {clone_store(app.accounts), ++app.accounts_generation}; }

Async<Status> save_store_snapshot_async(App& app, StoreSnapshot snapshot) {
    auto saving = offload(app.http_client->blocking_pool(),
                          [&app, snapshot = std::move(snapshot)] { return save_store_snapshot(app, snapshot); });
    co_return co_await std::move(saving);
}

Store stored_accounts(App& app) {
    std::lock_guard guard(app.accounts_lock);
    return clone_store(app.accounts);
}

bool is_signed_in(App& app, const std::string& uuid) {
    std::lock_guard guard(app.accounts_lock);
    return find_account(app.accounts, uuid) != nullptr;
}

Result<StoreSnapshot> change_accounts(App& app, const std::function<Status(Store&)>& change) {
    std::lock_guard guard(app.accounts_lock);
    TRY(change(app.accounts));
    return take_store_snapshot(app);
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
    if (account->mc_expires_ms > app.clock() + fresh_token_margin_ms) co_return login_of(*account);

    auto refreshing = refresh_account(*app.http_client, app.endpoints, *account, app.clock);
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
    auto refreshing = refresh_account(*app->http_client, app->endpoints, *account, app->clock);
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

// A timer that never fires on its own: cancelling it is the player's Cancel.
struct SignInWait {
    explicit SignInWait(asio::any_io_executor executor)
        : cancelled(std::move(executor), asio::steady_timer::time_point::max()) {}
    asio::steady_timer cancelled;
    bool asked = false;  // on the strand: a Cancel that came before the wait began
};

namespace {

// The redirect, the time limit or the player's Cancel, whichever comes first;
// the losing waits are cancelled, so no late redirect is served.
Async<Result<std::string>> wait_in_time(RedirectListener& listener, std::string state, SignInOptions options,
                                        std::shared_ptr<SignInWait> wait) {
    using namespace asio::experimental::awaitable_operators;
    if (wait->asked) co_return fail("Sign-in cancelled.", ErrorKind::cancelled);
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer limit(executor, options.limit);
    auto redirect = wait_for_sign_in_redirect(listener, std::move(state), options.wait);
    auto timeout = limit.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    auto cancel = wait->cancelled.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    auto race = std::move(redirect) || std::move(timeout) || std::move(cancel);
    auto first = co_await std::move(race);
    if (first.index() == 1) co_return fail("Sign-in timed out after 5 minutes. Try again.");
    if (first.index() == 2) co_return fail("Sign-in cancelled.", ErrorKind::cancelled);
    co_return std::move(std::get<0>(first));
}

// Holds the wait in `App::sign_in_wait` for its life; a later sign-in's wait
// replaces it, so only the newest is cancelled.
struct HeldSignInWait {
    HeldSignInWait(App& app, std::shared_ptr<SignInWait> wait) : app(app), wait(std::move(wait)) {
        std::lock_guard guard(app.sign_in_lock);
        app.sign_in_wait = this->wait;
    }
    ~HeldSignInWait() {
        std::lock_guard guard(app.sign_in_lock);
        if (app.sign_in_wait == wait) app.sign_in_wait.reset();
    }
    HeldSignInWait(const HeldSignInWait&) = delete;
    HeldSignInWait& operator=(const HeldSignInWait&) = delete;
    App& app;
    std::shared_ptr<SignInWait> wait;
};

}  // namespace

bool cancel_sign_in(App& app) {
    std::shared_ptr<SignInWait> wait;
    {
        std::lock_guard guard(app.sign_in_lock);
        wait = app.sign_in_wait;
    }
    if (!wait) return false;
    // The timer belongs to the sign-in's strand: it is cancelled there.
    asio::post(wait->cancelled.get_executor(), [wait] {
        wait->asked = true;
        wait->cancelled.cancel();
    });
    return true;
}

Async<Result<FreshLogin>> sign_in_new_account(App& app, Shell& shell, TaskProgressPtr progress, SignInOptions options) {
    // The listener's waits race one another (two listeners, a head timeout,
    // the time limit); on the pool's many threads they must take turns.
    auto executor = asio::any_io_executor(asio::make_strand(co_await asio::this_coro::executor));
    auto listener = CO_TRY(open_redirect_listener(executor));
    std::string redirect = redirect_uri(listener);
    auto pkce = CO_TRY(make_pkce());

    // Held before the browser opens, so a Cancel pressed at once finds it.
    auto wait = std::make_shared<SignInWait>(executor);
    HeldSignInWait held(app, wait);
    set_task_step(*progress, "Waiting for you to sign in in your browser");
    if (auto opened = shell.open_url(authorize_url(app.endpoints, redirect, pkce)); !opened)
        co_return fail(std::move(opened.error().add_context("cannot open the browser")));

    CO_TRY_AWAIT(auto code,
                 asio::co_spawn(executor, wait_in_time(listener, pkce.state, options, wait), asio::use_awaitable));
    // Nothing more comes from the browser.
    asio::error_code ignored;
    listener.v4.close(ignored);
    if (listener.v6) listener.v6->close(ignored);

    set_task_step(*progress, "Signing in to Microsoft");
    CO_TRY_AWAIT(auto tokens, request_ms_tokens(*app.http_client, app.endpoints,
                                                code_grant_form(app.endpoints, code, redirect, pkce.verifier)));
    CO_TRY_AWAIT(auto account, sign_in_chain(std::move(tokens), *app.http_client, app.endpoints, progress, app.clock));

    FreshLogin login = login_of(account);
    StoreSnapshot snapshot;
    {
        std::lock_guard guard(app.accounts_lock);
        upsert_account(app.accounts, std::move(account));
        snapshot = take_store_snapshot(app);
    }
    CO_CHECK_AWAIT(save_store_snapshot_async(app, std::move(snapshot)));
    co_return login;
}

Async<Result<Json>> add_account_task(App& app, Shell& shell, TaskProgressPtr progress, SignInOptions options) {
    CO_TRY_AWAIT(auto login, sign_in_new_account(app, shell, std::move(progress), options));
    Json result = Json::object();
    result["account"] = login.name;
    co_return result;
}

}  // namespace corvanel
