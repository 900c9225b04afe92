// The account commands: list the signed-in accounts, choose the active one,
// remove one. Bodies that save the store await the save on the blocking pool,
// so the keychain and the file never hold the main loop.
#pragma once

#include <optional>
#include <string>

#include "app/command_plumbing.hpp"
#include "core/accounts/store.hpp"

namespace corvanel {

// One row of list_accounts: no token ever leaves through it.
struct AccountView {
    std::string uuid;
    std::string name;
    std::optional<std::string> skin_url;
    bool active = false;
};

Json account_view_to_json(const AccountView& view);

std::vector<AccountView> account_views(App& app);

Result<Json> list_accounts(CommandContext& ctx);
// Starts the sign-in task "Signing in with Microsoft" and replies its id.
Result<Json> add_account(CommandContext& ctx);
Async<Result<Json>> set_active_account(CommandContext& ctx, std::optional<std::string> uuid);
Async<Result<Json>> remove_account(CommandContext& ctx, std::string uuid);

}  // namespace corvanel
