// The crash commands: opening what the last crash analysis read, and
// switching off the mod it blamed before starting the game again. Both read
// the crash from the instance's record, never from memory.
#pragma once

#include <string>

#include "app/command_plumbing.hpp"

namespace corvanel {

// Opens the recorded crash's file, else the newest crash report, else the
// logs folder, with the desktop's default application.
Result<Json> open_crash_report(CommandContext& ctx, const std::string& id);

// Switches off the jar a "high" crash named and starts the game again; the
// reply is the launch's.
Async<Result<Json>> disable_mod_and_retry(CommandContext& ctx, std::string id, std::string file);

}  // namespace corvanel
