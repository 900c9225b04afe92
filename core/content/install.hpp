// Installing Modrinth projects into an instance: each asked-for project (or
// exact version) with the projects it requires, for the instance's Minecraft
// version and the kind's loader, leaving out projects the instance already
// has; every file fetched over https and checked by SHA-512 into mods,
// resourcepacks or shaderpacks, and a reference recorded for each.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/content/modrinth_requests.hpp"
#include "core/instances/instance.hpp"
#include "core/support/async.hpp"
#include "core/support/json_node.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// An item is a project id or slug, or "version:" + a version id. With
// `skip_unresolved` each item is resolved on its own and the ones Modrinth has
// no build or project for (kind `not_found`) are returned, each by its
// project's title where Modrinth knows the project, else as given; any other
// failure of a lookup, and without `skip_unresolved` the first failure, ends
// the call before anything is fetched. Adds the references to `meta.content`
// (also when a later step fails) and never saves the record. `meta` and
// `progress` must outlive the wait.
Async<Result<std::vector<std::string>>> install_content(fs::path instance_dir, ModrinthClient modrinth,
                                                        InstanceMeta& meta, std::vector<std::string> items,
                                                        ContentKind default_kind, bool skip_unresolved,
                                                        TaskProgress& progress);

// The body of an "Adding …" task: a shader pack brings Iris (as a mod) first.
// The references it added are saved over the record as it is on disk by then,
// so an install running meanwhile keeps its own. {"instance_id", "skipped"}.
// `locks` must outlive the wait.
Async<Result<Json>> install_project_task(InstanceMetaLocks& locks, fs::path instance_dir, ModrinthClient modrinth,
                                         std::string project_id, std::optional<std::string> version_id,
                                         ContentKind kind, TaskProgressPtr progress);

}  // namespace corvanel
