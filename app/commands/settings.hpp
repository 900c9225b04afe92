// The settings commands: read the preferences, change them, accept the terms.
#pragma once

#include <string>

#include "app/command_plumbing.hpp"
#include "app/state.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"
#include "core/support/settings.hpp"

namespace corvanel {

inline constexpr const char* https_update_server_message = "The update server must be an https:// address.";

// Every key of the stored record.
Result<Json> get_settings(CommandContext& ctx);

// Stores `requested` normalised, keeping the stored music folders and Spotify
// links; saves before it stores, so a failed save changes nothing.
Async<Result<Json>> set_settings(CommandContext& ctx, Settings settings);

// Records the accepted terms' version (its first 64 characters).
Result<Json> accept_terms(CommandContext& ctx, const std::string& version);

// The corrections set_settings makes: memory clamped to 1024..32768, unknown
// themes and channels to their defaults, the update server trimmed and
// required to be https, the terms cut to 64 characters, the first-start
// decision marked made.
Result<Settings> normalise_settings(Settings settings);

}  // namespace corvanel
