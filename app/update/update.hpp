// Self-update: which feed is read, which versions count as an update, the
// checks around an install; the bodies of check_update, list_releases and
// install_update (app/commands/update.cpp).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_plumbing.hpp"
#include "app/state.hpp"
#include "app/update/updater.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"
#include "core/support/record.hpp"

namespace corvanel {

struct ReleaseInfo {
    std::string tag;
    std::string name;
    std::string published;
};

template <>
inline constexpr auto fields<ReleaseInfo> = record_fields("ReleaseInfo", field("tag", &ReleaseInfo::tag, required),
                                                          field("name", &ReleaseInfo::name, required),
                                                          field("published", &ReleaseInfo::published, required));

inline constexpr std::chrono::seconds update_request_timeout{120};
inline constexpr std::size_t max_listed_releases = 20;

// The settings' `update_repo`, trimmed and without trailing "/", when it is an
// https address; else `built_in`.
std::string update_base_from(std::string_view update_repo, std::string_view built_in);

// "beta" only for exactly "beta"; anything else reads the stable feed.
std::string update_channel_from(std::string_view update_channel);

// The channel's feed, or the chosen release's feed (its tag without leading "v"s).
std::string update_feed_url(const std::string& base, const std::string& channel, const std::optional<std::string>& tag);

// 1 to 32 ASCII letters, digits, "." or "-" after the leading "v"s.
bool is_version_text(std::string_view text);

// The `sha256` of the feed's first platform entry (by key) whose `url` is the
// update's download address, in lower case; nothing when there is none.
std::optional<std::string> release_sha256(const FoundUpdate& update);

// The valid elements of a `releases` array, in order.
std::vector<ReleaseInfo> parse_release_list(const Json& releases);

// What the build fixes for self-update; tests supply their own.
struct UpdateBuildSettings {
    std::string built_in_base;    // the maker's update service
    std::string pubkey;           // the minisign public key that signs packages, base64
    std::string current_version;  // the running program's version
};

// The launcher's own: the default endpoints' update service and key, and this version.
UpdateBuildSettings built_in_update_settings();

// An updater prepared for one feed address: that address as its only endpoint,
// 120 s per request, the build's key, the launcher's HTTP options and the way
// this copy is installed. Fails with the URL parser's text.
Result<UpdaterSetup> build_updater(App& app, const std::string& feed_url, const UpdateBuildSettings& build);

// {"current", "version", "notes", "channel"}: `version` and `notes` null when
// the channel offers nothing newer.
Async<Result<Json>> check_update_using(CommandContext& ctx, UpdateBuildSettings build);

// The first 20 valid releases of the service's list.
Async<Result<std::vector<ReleaseInfo>>> list_releases(CommandContext& ctx);

// Installs the channel's newer version, or the release `tag` (older ones too),
// then asks the shell to end the run; the restart follows once the main loop
// has ended (App::restart_after_exit). Every failure leaves this version in place.
// The checks of the package and the install run on the blocking pool.
Async<Result<Json>> install_update_using(CommandContext& ctx, std::optional<std::string> tag,
                                         UpdateBuildSettings build);

}  // namespace corvanel
