// What a pack file, a picked folder or another launcher holds, before an
// import: read-only, no instance touched.
#pragma once

#include <string>
#include <vector>

#include "app/command.hpp"
#include "core/packs/import_source.hpp"

namespace corvanel {

Result<ImportSource> inspect_file_command(CommandContext& ctx, const std::string& path);
Result<ImportSource> inspect_import_command(CommandContext& ctx, const std::string& path);
Result<std::vector<ImportSource>> import_sources_command(CommandContext& ctx);

CommandTable pack_commands();

}  // namespace corvanel
