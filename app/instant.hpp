// The pre-started game: stopping it before instance changes and at exit.
#pragma once

#include "app/state.hpp"

namespace corvanel {

// Stops the pre-started game, whatever instance it belongs to; nothing when
// there is none. Cannot fail.
void stop_warm_game(App& app);

}  // namespace corvanel
