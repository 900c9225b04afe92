// The launcher's side of the online service: the signed-in player's token and
// the one request function every online feature (friends, shares, Spotify)
// goes through. Messages are single sentences shown to the player unchanged.
#pragma once

#include <optional>
#include <string>

#include "app/state.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

// The token of the active account's player that stays valid longest, or
// "Sign in with your Microsoft account first (Friends need your Minecraft
// name)." / "Play once with Corvanel Client (online features on) to connect
// Friends.". Reads the store and every instance's online.json anew.
Result<std::string> load_online_identity(App& app);

// `method` ("GET" or "POST") to the base followed directly by `path` ("/v1/…",
// query included), with the player's token; the reply as JSON, or one
// sentence (see call_online_service). `app` must outlive the wait.
Async<Result<Json>> online_request(App& app, std::string method, std::string path, std::optional<Json> body);

}  // namespace corvanel
