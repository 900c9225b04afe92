// The system media-control commands. They would drive another application's
// player; this platform offers the launcher no such control, so they find
// nothing and control nothing.
#include <cstdint>
#include <optional>
#include <string>

#include "app/command_tables.hpp"
#include "core/support/error.hpp"
namespace corvanel {
namespace {

constexpr const char* windows_only_media_message = "Controlling other players works on Windows only.";

// Always fails with windows_only_media_message.
Status system_media_control(const std::string&, std::optional<std::uint64_t>) {
    return fail(windows_only_media_message);
}

Result<Json> media_control(CommandContext&, const std::string& action, std::optional<std::uint64_t> position_ms) {
    TRY(system_media_control(action, position_ms));
    return Json(nullptr);
}

Result<Json> media_now(CommandContext&) { return Json(nullptr); }

Result<Json> media_cover(CommandContext&) { return Json(nullptr); }

const CommandSpec media_command_list[] = {
    {"media_now", Group::blocking, args(), bind(media_now)},
    {"media_cover", Group::blocking, args(), bind(media_cover)},
    {"media_control", Group::blocking, args("action", "positionMs"), bind(media_control)},
};

}  // namespace

CommandTable media_commands() { return media_command_list; }

}  // namespace corvanel
