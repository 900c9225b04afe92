// The text a pre-started game is checked against at Play.
#pragma once

#include <string>

#include "core/instances/instance.hpp"

namespace corvanel {

struct App;

// id + "|" + active account uuid + "|" + theme + "|" + compact record: the text
// that stands for an instance's launch-relevant state. Takes the accounts lock,
// then the settings lock, never both at once.
std::string instance_meta_to_json(App& app, const std::string& id, const InstanceMeta& meta);

}  // namespace corvanel
