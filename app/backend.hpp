// The back end as the shell sees it: start it (the setup hook), hand it
// command calls, stop it at exit.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/command_plumbing.hpp"
#include "app/events.hpp"
#include "app/restart_plan.hpp"
#include "app/shell.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

struct Backend;

// The setup hook. A failure stops the program.
Result<std::shared_ptr<Backend>> start_backend(Shell& shell);

// Called on the main thread for every command call; false when the name is
// unknown, and the shell then rejects the call with unknown_command_error(name).
bool dispatch_command(Backend& backend, std::string_view name, const Json& args, ReplyFn reply);

// "Command " + name + " not found", of kind unknown_command: the page tells a
// command the back end lacks from one that failed by the kind, not the text.
Error unknown_command_error(std::string_view name);

// The exit path: stops what must not outlive the window, and returns the
// installed update to start once the main loop has ended, if there is one.
std::optional<RestartPlan> stop_backend(Backend& backend);

}  // namespace corvanel
