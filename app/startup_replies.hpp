// The replies the interface's first screen needs, asked while its page process
// starts, so they travel with the page and its frame is drawn once, with them.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/command_plumbing.hpp"

namespace corvanel {

// What the page asks first; it asks again whichever of them it is not given.
inline constexpr std::array<std::string_view, 4> startup_commands = {"app_info", "get_settings", "list_accounts",
                                                                     "list_instances"};

struct StartupReply {
    std::string command;
    Json value;  // the reply, exactly as the command answers a call
};

// Hands one call to the dispatcher as a call from the page goes; false for an unknown name.
using DispatchCall = std::function<bool(std::string_view name, const Json& args, ReplyFn reply)>;

// Sends every command (without arguments) at once and waits up to `limit` for
// them all; on the thread the page's calls are dispatched from. A command that
// fails, is unknown or has not answered in time is left out, so the page asks it
// itself; the rest keep the order of `commands`.
std::vector<StartupReply> ask_startup_replies(const DispatchCall& dispatch, std::span<const std::string_view> commands,
                                              std::chrono::milliseconds limit);

}  // namespace corvanel
