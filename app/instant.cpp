#include "app/instant.hpp"

namespace corvanel {

// No game is pre-started yet, so there is nothing to stop.
void stop_warm_game(App& /*app*/) {}

}  // namespace corvanel
