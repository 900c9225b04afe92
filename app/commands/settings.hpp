// The settings commands: read the preferences, change them, accept the terms.
#pragma once

#include "core/support/error.hpp"
#include "core/support/settings.hpp"

namespace corvanel {

// The corrections set_settings makes: memory clamped to 1024..32768, unknown
// themes and channels to their defaults, the update server trimmed and
// required to be https, the terms cut to 64 characters, the first-start
// decision marked made.
Result<Settings> normalise_settings(Settings settings);

}  // namespace corvanel
