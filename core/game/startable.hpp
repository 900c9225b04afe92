// Which Minecraft versions the launcher can start. Older versions carry their
// native libraries as download classifiers (and before 1.13 their arguments
// as one "minecraftArguments" text), which the game installation does not read:
// such an instance would install without natives and never start.
#pragma once

#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

inline constexpr std::string_view oldest_started_minecraft = "1.19";

// True for a version recognised as older than 1.19: a numbered version whose
// release is below 1.19 ("1.18.2", "1.18.2-rc1", "1.7.10"), a weekly snapshot
// before the first one after 1.19 ("22w19a"), and the classic "a1.", "b1.",
// "c0.", "rd-", "inf-" ids. 1.19's own pre-releases and release candidates,
// later snapshots and texts of any other form are not refused here.
bool is_too_old_to_start(std::string_view minecraft);

// Fails with one sentence naming the oldest version the launcher starts.
Status check_startable_minecraft(std::string_view minecraft);

}  // namespace corvanel
