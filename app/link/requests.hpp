// What the game may ask over its link: the accounts, skins and capes of the
// launcher, the theme, where the player is, the music player, Spotify and
// shared items. Each request answers with a value or a message; the message is
// the failure's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/command_plumbing.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

inline constexpr const char* not_signed_in_message = "This account is not signed in to the launcher.";
inline constexpr const char* no_longer_signed_in_message = "That account is no longer signed in to the launcher.";

// Finds the request named by "cmd" and runs it; a name not known (or no string
// "cmd") fails with "Unknown request \"<name>\".".
Async<Result<Json>> ipc_handle(CommandContext ctx, Json request);

// ---- reading arguments ------------------------------------------------------

// The member when the request is an object that has it, else null.
const Json& ipc_arg(const Json& request, std::string_view key);
// A string member, else none.
std::optional<std::string> ipc_text(const Json& request, std::string_view key);
// A string member, else "".
std::string ipc_text_or_empty(const Json& request, std::string_view key);

// ---- the bodies in account_requests.cpp, in the order of the request table --

// The Minecraft token of the stored account that "uuid" names, renewed when due.
Async<Result<std::string>> request_account_token(CommandContext ctx, const Json& request);

Async<Result<Json>> ipc_add_account(CommandContext ctx, Json request);
Async<Result<Json>> ipc_accounts(CommandContext ctx, Json request);
Async<Result<Json>> ipc_switch_account(CommandContext ctx, Json request);
Async<Result<Json>> ipc_look(CommandContext ctx, Json request);
Async<Result<Json>> ipc_cosmetics(CommandContext ctx, Json request);
Async<Result<Json>> ipc_set_skin(CommandContext ctx, Json request);
Async<Result<Json>> ipc_set_variant(CommandContext ctx, Json request);
Async<Result<Json>> ipc_set_official_cape(CommandContext ctx, Json request);
Async<Result<Json>> ipc_set_cape(CommandContext ctx, Json request);
Async<Result<Json>> ipc_add_cape(CommandContext ctx, Json request);
Async<Result<Json>> ipc_open_accounts(CommandContext ctx, Json request);

// "frameMs" of "add_cape": a whole number from 0, lowered to 1000; else none.
std::optional<std::uint32_t> cape_frame_arg(const Json& request);

// The "music-control" payload: action, value (a finite number, else null), path, folder.
Json music_control_payload(const Json& request);

}  // namespace corvanel
