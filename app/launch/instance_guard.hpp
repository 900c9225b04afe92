// The guard of work that changes or removes an instance's files. A game that
// is still starting counts as open: its launch checks and then uses the
// instance's files just like a running game, so nothing may change them under
// it. When no game of the instance is open, the pre-started game is stopped,
// since it may hold the files too.
#pragma once

#include <string>
#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

struct App;

// Fails with "Close the game before " + activity + "." while the instance's
// game starts or runs.
Status ensure_instance_closed(App& app, const std::string& id, std::string_view activity);

// The same, failing with "Close the game first.".
Status ensure_instance_closed(App& app, const std::string& id);

// For work on files every instance shares: fails with "Close the game first."
// while any game starts or runs.
Status ensure_all_games_closed(App& app);

// The same, failing with "Close the game before " + activity + ".".
Status ensure_all_games_closed(App& app, std::string_view activity);

}  // namespace corvanel
