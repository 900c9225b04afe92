// Pack files: what a pack file, a picked folder or another launcher holds,
// before an import (read-only, no instance touched), and the export of an
// instance as a pack.
#pragma once

#include <string>
#include <vector>

#include "app/command_plumbing.hpp"
#include "core/packs/export.hpp"
#include "core/packs/import.hpp"
#include "core/packs/import_source.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

Result<ImportSource> inspect_file_command(CommandContext& ctx, const std::string& path);
Result<ImportSource> inspect_import_command(CommandContext& ctx, const std::string& path);
Result<std::vector<ImportSource>> import_sources_command(CommandContext& ctx);

// Replies the task id; the task's result is {"export": ExportResult}.
Result<Json> export_instance_command(CommandContext& ctx, const std::string& id, const ExportOptions& options,
                                     const std::string& path);
Async<Result<Json>> export_instance_task(TaskProgressPtr progress, fs::path dir, InstanceMeta meta,
                                         ExportOptions options, std::string path, ModrinthClient modrinth,
                                         fs::path data_dir);

// Reply the task id; the import's result is {"import": ImportResult,
// "instance_id"}, the modpack install's {"instance_id", "report"}.
Result<Json> import_instance_command(CommandContext& ctx, const std::string& from, const std::string& launcher,
                                     const ImportOptions& options);
Result<Json> install_modpack_command(CommandContext& ctx, const std::string& project_id, const std::string& title);

}  // namespace corvanel
