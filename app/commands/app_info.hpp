// The commands of the application itself: what it is, that the page has
// loaded, and the licences of what it ships with.
#pragma once

#include "app/command_plumbing.hpp"
#include "app/state.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

// {"version", "data_dir", "client_versions"}.
Result<Json> app_info(CommandContext& ctx);

// Appends "<wall ms> ui_ready_ms=<ms since the program started>\n" to
// startup.log in the data folder. Failures are dropped.
void write_startup_log(App& app);

}  // namespace corvanel
