// Installing what a friend shared: a resource pack into an instance the player
// picks, or a modpack as a new Fabric instance built from the Minecraft
// version and the Modrinth versions the share names. The share is a
// stranger's data: only Modrinth version ids and one plain version name get
// through, and the new instance's id comes from the title by the usual rule.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/command_plumbing.hpp"
#include "core/client/builds.hpp"
#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

// Checks the share and starts its task; the task id, or "This share cannot be
// installed." / "Pick the instance to add the pack to." / "This modpack names
// no Minecraft version." / the content install's refusal. Used by the
// share_install command and the game link (which has no instance).
Result<std::string> start_share_install(CommandContext& ctx, const Json& share,
                                        const std::optional<std::string>& instance);

// Everything a modpack share's task needs, copied when it starts.
struct ShareInstall {
    std::string title;
    std::string minecraft;
    std::vector<std::string> mods;   // "version:" references
    std::vector<std::string> packs;  // the same, resource packs
    std::uint32_t memory_mb = 4096;
    std::filesystem::path data_dir;
    ClientBuilds client_builds;
    HttpClientPtr client;
    Endpoints endpoints;
};

// Creates the instance ("fabric-api" first, then the mods; the launcher's
// client when one ships for the version), then adds the packs one by one.
// {"instance_id", "report", "skipped"}. `app` must outlive the wait.
Async<Result<Json>> share_install_task(App& app, ShareInstall job, TaskProgressPtr progress);

}  // namespace corvanel
