// The instance's mods folder made ready for the launcher's client mod before
// each start: old copies of the client never lie in mods (the loader is handed
// the shipped build itself).
#pragma once

#include <filesystem>
#include <optional>

#include "app/command.hpp"
#include "core/instances/instance.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// Changes `meta` in memory only; true when it changed and must be saved.
// `meta` and `progress` must outlive the wait.
Async<Result<bool>> sync_client_for_launch(CommandContext ctx, fs::path instance_dir, InstanceMeta& meta,
                                           std::optional<fs::path> client_jar, TaskProgress& progress);

}  // namespace corvanel
