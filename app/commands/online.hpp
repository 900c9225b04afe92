// The online commands: friends, sending and dismissing shares, installing a
// received share, and Spotify. Registered in `online_commands()`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_plumbing.hpp"
#include "core/support/settings.hpp"

namespace corvanel {

// {"id": the service's id of the new share (null without one), "leftOut": the
// titles Modrinth does not know}. The identity is loaded only for the final POST.
Async<Result<Json>> share_send(CommandContext& ctx, std::string to, std::string id, std::string what);
Async<Result<Json>> share_delete(CommandContext& ctx, std::string id);
// The task id of the install (see start_share_install).
Result<Json> share_install(CommandContext& ctx, const Json& share, const std::optional<std::string>& instance);

// The saved Spotify links, newest first; adding asks oEmbed for the title and
// picture, then saves. Search and items go through the online service.
Result<std::vector<SpotifyLink>> spotify_links(CommandContext& ctx);
Async<Result<std::vector<SpotifyLink>>> spotify_add(CommandContext& ctx, std::string link);
Result<std::vector<SpotifyLink>> spotify_remove(CommandContext& ctx, std::string kind, std::string id);
Result<void> spotify_open(CommandContext& ctx, std::string kind, std::string id);
Async<Result<Json>> spotify_search(CommandContext& ctx, std::string query);
Async<Result<Json>> spotify_item(CommandContext& ctx, std::string kind, std::string id);

}  // namespace corvanel
