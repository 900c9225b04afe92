// An instance against its games: the guard of instance-changing work, and the
// text a pre-started game is checked against at Play.
#pragma once

#include <string>
#include <string_view>

#include "core/instances/instance.hpp"
#include "core/support/error.hpp"

namespace corvanel {

struct App;

// The guard of instance-changing commands: fails with "Close the game before " +
// activity + "." while that instance's game runs, else stops a pre-started game.
Status ensure_instance_closed(App& app, const std::string& id, std::string_view activity);

// id + "|" + active account uuid + "|" + theme + "|" + compact record: the text
// that stands for an instance's launch-relevant state. Takes the accounts lock,
// then the settings lock, never both at once.
std::string instance_meta_to_json(App& app, const std::string& id, const InstanceMeta& meta);

}  // namespace corvanel
