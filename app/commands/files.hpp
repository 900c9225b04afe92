// The instance files commands: the file browser and its summary, adding and
// recycling files, screenshots and picture data, opening folders in the file
// manager, the system summary with the GPU preference, and the storage cleaner.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "app/command_plumbing.hpp"

namespace corvanel {

Result<Json> list_files(CommandContext& ctx, const std::string& id, const std::string& folder);
Result<Json> folder_summary(CommandContext& ctx, const std::string& id);
Result<Json> recycle_file(CommandContext& ctx, const std::string& id, const std::string& folder,
                          const std::string& name);
Result<Json> add_files(CommandContext& ctx, const std::string& id, const std::vector<std::string>& paths);
Result<Json> list_screenshots(CommandContext& ctx);
Result<Json> image_data_url(CommandContext& ctx, const std::string& path);
// Answered off the main thread: the file manager may take its time.
Async<Result<Json>> reveal_file(CommandContext& ctx, std::string id, std::string folder,
                                std::optional<std::string> name);
Async<Result<Json>> open_folder(CommandContext& ctx, std::optional<std::string> id, std::optional<std::string> sub);
Result<Json> pc_info(CommandContext& ctx);
Result<Json> gpu_preference(CommandContext& ctx);
Result<Json> set_gpu_preference(CommandContext& ctx, bool fast);
Result<Json> storage_scan(CommandContext& ctx);
Result<Json> storage_clean(CommandContext& ctx, const std::vector<std::string>& groups);

}  // namespace corvanel
