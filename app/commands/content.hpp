// The content commands: Modrinth searches and a project's version list.
// Network bodies are coroutines, registered in `content_commands()`.
#pragma once

#include <cstdint>
#include <string>

#include "app/command.hpp"
#include "core/content/modrinth_requests.hpp"

namespace corvanel {

// The shared client and the Modrinth base of the run.
ModrinthClient app_modrinth(App& app);

Async<Result<Json>> search(CommandContext& ctx, std::string query, ContentKind kind, std::string minecraft,
                           std::string sort, std::uint32_t offset);
Async<Result<Json>> browse_search(CommandContext& ctx, std::string query, std::string kind, std::string minecraft,
                                  std::string sort, std::uint32_t offset);
Async<Result<Json>> search_modpacks(CommandContext& ctx, std::string query, std::uint32_t offset);
Async<Result<Json>> project_versions(CommandContext& ctx, std::string project_id, std::string kind,
                                     std::string minecraft);

CommandTable content_commands();

}  // namespace corvanel
