// The maker's online service: the player's token, written by the in-game
// client into an instance's online.json, and one way to call the service.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

struct App;

inline constexpr std::uint64_t online_token_margin_ms = 3'600'000;

// The active player's key in online.json: lower case, dashed 8-4-4-4-12 when
// it has 32 characters without dashes.
std::string online_identity_key(std::string_view uuid);

// The token of the active player that stays valid longest, found in every
// instance's config/corvanel/online.json; nothing is cached.
Result<std::string> load_online_identity(App& app);

// `path` (beginning "/v1/") below the online base, with the player's token.
// The reply's JSON (null when the body is not JSON), or one message for the player.
Async<Result<Json>> online_request(App& app, std::string method, std::string path, std::optional<Json> body);

}  // namespace corvanel
