// The content commands: Modrinth searches and a project's version list, an
// instance's content list with its switches, removal, freeze and
// identification, update checks and update runs, the conflict check before
// Play and datapack installs.
// Network bodies are coroutines, registered in `content_commands()`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/command_plumbing.hpp"
#include "core/content/modrinth_requests.hpp"

namespace corvanel {

Async<Result<Json>> search(CommandContext& ctx, std::string query, ContentKind kind, std::string minecraft,
                           std::string sort, std::uint32_t offset);
Async<Result<Json>> browse_search(CommandContext& ctx, std::string query, std::string kind, std::string minecraft,
                                  std::string sort, std::uint32_t offset);
Async<Result<Json>> search_modpacks(CommandContext& ctx, std::string query, std::uint32_t offset);
Async<Result<Json>> project_versions(CommandContext& ctx, std::string project_id, std::string kind,
                                     std::string minecraft);

// Start the update run on the last check's findings for these files.
Result<Json> update_all(CommandContext& ctx, const std::string& id, const std::vector<std::string>& files);
Result<Json> apply_updates(CommandContext& ctx, const std::string& id, const std::vector<std::string>& files);
Result<Json> set_frozen(CommandContext& ctx, const std::string& id, const std::string& file,
                        const std::optional<std::string>& project_id, bool frozen);
Result<Json> install_datapack(CommandContext& ctx, const std::string& id, const std::string& project_id,
                              const std::string& title, const std::string& world,
                              const std::optional<std::string>& version_id);

}  // namespace corvanel
