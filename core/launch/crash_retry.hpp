// Answering a crash by switching off the one mod it clearly blamed: the
// check against the recorded crash, the rename to ".disabled" and the clearing
// of the crash. Starting the game again is the caller's part.
#pragma once

#include <filesystem>
#include <string>

#include "core/instances/instance.hpp"
#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// Switches off `file` when the instance's recorded crash is "high" and names
// exactly that jar, then clears the crash. Refused ("This crash does not point
// clearly at that mod, so it was not disabled.") with nothing changed
// otherwise; a failed rename keeps the crash; a failed save of the cleared
// crash leaves the mod switched off.
Status disable_blamed_mod(InstanceMetaLocks& locks, const fs::path& instance_dir, const std::string& file);

}  // namespace corvanel
