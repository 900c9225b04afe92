// The system media-control commands. They would drive another application's
// player; this platform offers the launcher no such control, so they find
// nothing and control nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/command_plumbing.hpp"
#include "core/support/error.hpp"

namespace corvanel {

inline constexpr const char* windows_only_media_message = "Controlling other players works on Windows only.";

Result<Json> media_control(CommandContext& ctx, const std::string& action, std::optional<std::uint64_t> position_ms);
Result<Json> media_now(CommandContext& ctx);    // null
Result<Json> media_cover(CommandContext& ctx);  // null

}  // namespace corvanel
