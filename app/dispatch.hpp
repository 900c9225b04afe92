// The command dispatcher: matches a call's name against the registered tables
// and runs the command on the thread its group asks for.
#pragma once

#include <span>
#include <string_view>

#include "app/command_plumbing.hpp"

namespace corvanel {

// The registered tables, one per feature. Every command the interface may call
// is listed in the command contract, app/commands.json; a command is registered
// when its feature lands.
std::span<const CommandTable> command_tables();

// The registered command of that exact name, or nullptr.
const CommandSpec* find_command(std::string_view name);

// True for commands answered on the main thread: synchronous bodies of group
// main, and a command
// registered to run there (add_account, which starts its task from there).
bool runs_on_main(const CommandSpec& command);

// Runs a matched command on its group's thread and answers through `reply`.
void execute_command(const CommandSpec& command, const CommandContext& ctx, const Json& args, ReplyFn reply);

// Runs one call: false (and no reply) when the name is unknown. On the main
// thread; everything but main-thread commands is handed to the runtime.
bool dispatch(const CommandContext& ctx, std::string_view name, const Json& args, ReplyFn reply);

}  // namespace corvanel
