// The instance commands: list, open, edit, mark, duplicate and delete
// instances and switch synced settings. Plain functions
// of typed arguments, registered in `instance_commands()`.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/command_plumbing.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/ops.hpp"

namespace corvanel {

Result<Json> list_instances(CommandContext& ctx);
Result<Json> get_instance(CommandContext& ctx, const std::string& id);
Result<Json> update_instance(CommandContext& ctx, const std::string& id, const InstancePatch& patch);
Result<Json> set_favorite(CommandContext& ctx, const std::string& id, bool favorite);
Result<Json> set_instance_icon(CommandContext& ctx, const std::string& id, const std::optional<std::string>& path);
Result<Json> duplicate_instance(CommandContext& ctx, const std::string& id);
Result<Json> delete_instance(CommandContext& ctx, const std::string& id);
Result<Json> set_synced(CommandContext& ctx, const std::string& id, const std::string& kind, bool on);
Result<Json> dismiss_crash(CommandContext& ctx, const std::string& id);
Result<Json> delete_fps_result(CommandContext& ctx, const std::string& id, std::uint64_t at_ms);

}  // namespace corvanel
