// The account commands: list the signed-in accounts, choose the active one,
// remove one. Bodies that save the store await the save on the blocking pool,
// so the keychain and the file never hold the main loop.
#pragma once

#include <optional>
#include <string>

#include "app/command_plumbing.hpp"

namespace corvanel {

Result<Json> list_accounts(CommandContext& ctx);
// Starts the sign-in task "Signing in with Microsoft" and replies its id.
Result<Json> add_account(CommandContext& ctx);
Async<Result<Json>> set_active_account(CommandContext& ctx, std::optional<std::string> uuid);
Async<Result<Json>> remove_account(CommandContext& ctx, std::string uuid);

}  // namespace corvanel
