// The Friends page: the service's friends and requests joined with the shares
// received, every person given their current skin address.
#pragma once

#include <string>

#include "app/command_plumbing.hpp"

namespace corvanel {

// {"connected": false, "why"} without a usable identity; else {"connected":
// true, "friends", "incoming", "outgoing", "shares"}.
Async<Result<Json>> friends_get(CommandContext& ctx);

Async<Result<Json>> friend_request(CommandContext& ctx, std::string name);
Async<Result<Json>> friend_accept(CommandContext& ctx, std::string uuid);
Async<Result<Json>> friend_remove(CommandContext& ctx, std::string uuid);

}  // namespace corvanel
