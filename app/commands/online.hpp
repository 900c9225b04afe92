// The online commands: friends, sending and dismissing shares, and installing
// a received share. Registered in `online_commands()`.
#pragma once

#include <optional>
#include <string>

#include "app/command.hpp"

namespace corvanel {

// {"id": the service's id of the new share (null without one), "leftOut": the
// titles Modrinth does not know}. The identity is loaded only for the final POST.
Async<Result<Json>> share_send(CommandContext& ctx, std::string to, std::string id, std::string what);
Async<Result<Json>> share_delete(CommandContext& ctx, std::string id);
// The task id of the install (see start_share_install).
Result<Json> share_install(CommandContext& ctx, const Json& share, const std::optional<std::string>& instance);

CommandTable online_commands();

}  // namespace corvanel
