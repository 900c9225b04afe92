// The account commands: list the signed-in accounts, choose the active one,
// remove one. Bodies that save the store await the save on the blocking pool,
// so the keychain and the file never hold the main loop.
#include <optional>
#include <string>

#include "app/accounts.hpp"
#include "app/command_tables.hpp"
#include "app/tasks.hpp"
#include "core/accounts/store.hpp"

namespace corvanel {
namespace {

// One row of list_accounts: no token ever leaves through it.
struct AccountView {
    std::string uuid;
    std::string name;
    std::optional<std::string> skin_url;
    bool active = false;
};

Json account_view_to_json(const AccountView& view) {
    Json out = Json::object();
    out["uuid"] = view.uuid;
    out["name"] = view.name;
    out["skin_url"] = view.skin_url ? Json(*view.skin_url) : Json(nullptr);
    out["active"] = view.active;
    return out;
}

std::vector<AccountView> account_views(App& app) {
    const Store store = stored_accounts(app);
    std::vector<AccountView> views;
    views.reserve(store.accounts.size());
    for (const auto& account : store.accounts)
        views.push_back({account.uuid, account.name, account.skin_url, store.active && *store.active == account.uuid});
    return views;
}

Result<Json> list_accounts(CommandContext& ctx) {
    Json list = Json::array();
    for (const auto& view : account_views(ctx.app)) list.push_back(account_view_to_json(view));
    return list;
}

Async<Result<Json>> set_active_account(CommandContext& ctx, std::optional<std::string> uuid) {
    App& app = ctx.app;
    auto snapshot = CO_TRY(change_accounts(app, [&](Store& store) -> Status {
        if (uuid && !find_account(store, *uuid))
            return fail("That account is no longer signed in.", ErrorKind::not_found);
        store.active = uuid;
        return {};
    }));
    CO_CHECK_AWAIT(save_store_snapshot_async(app, std::move(snapshot)));
    co_return Json(nullptr);
}

Async<Result<Json>> remove_account(CommandContext& ctx, std::string uuid) {
    App& app = ctx.app;
    auto snapshot = CO_TRY(change_accounts(app, [&](Store& store) -> Status {
        remove_stored_account(store, uuid);
        return {};
    }));
    CO_CHECK_AWAIT(save_store_snapshot_async(app, std::move(snapshot)));
    co_return Json(nullptr);
}

// Starts the sign-in task "Signing in with Microsoft" and replies its id.
Result<Json> add_account(CommandContext& ctx) {
    App& app = ctx.app;
    Shell& shell = ctx.shell;
    return Json(
        spawn_task(ctx, std::string(add_account_task_label), [&app, &shell](TaskProgressPtr progress) -> TaskBody {
            return [&app, &shell, progress] { return add_account_task(app, shell, progress); };
        }));
}

// The player's Cancel while the sign-in waits for the browser; true when one waited.
Result<Json> cancel_sign_in_command(CommandContext& ctx) { return Json(cancel_sign_in(ctx.app)); }

const CommandSpec account_command_list[] = {
    {"list_accounts", Group::main, args(), bind(list_accounts)},
    {"add_account", Group::task, args(), bind(add_account), RunsOn::main_thread},
    {"cancel_sign_in", Group::main, args(), bind(cancel_sign_in_command)},
    {"set_active_account", Group::main, args("uuid"), bind(set_active_account)},
    {"remove_account", Group::main, args("uuid"), bind(remove_account)},
};

}  // namespace

CommandTable account_commands() { return account_command_list; }

}  // namespace corvanel
