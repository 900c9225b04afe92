// The commands of the application itself: what it is, that the page has
// loaded, and the licences of what it ships with.
#pragma once

#include "app/state.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

// {"version", "data_dir", "client_versions"}.
Result<Json> app_info(App& app);

// Appends "<wall ms> ui_ready_ms=<ms since start>\n" to startup.log; null
// whether or not the line could be written.
Result<Json> app_ready(App& app);
void write_startup_log(App& app);

// The whole of THIRD-PARTY-NOTICES.txt in the resource folder.
Result<Json> third_party_notices(App& app);

}  // namespace corvanel
