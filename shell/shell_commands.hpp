// The shell's own commands as one table: each names the arguments it reads,
// the text a call is refused with when one of them is missing or of another
// type, and its handler. The table is held to the "shell" list of the command
// contract, so the page and the window agree on what exists.
#pragma once

#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

class GtkShell;
class PageCall;

enum class ShellArgType {
    string,
    integer,
    object,
    any,  // whatever JSON is sent
};

struct ShellArg {
    std::string_view key;
    ShellArgType type;
    bool optional = false;  // then null and a missing key both mean none
};

// Called on the main thread once the arguments have passed their check; it
// answers `call` itself, at once or later (a dialog answers when it closes).
using ShellHandler = void (*)(GtkShell& shell, const Json& args, std::shared_ptr<PageCall> call);

struct ShellCommand {
    std::string_view name;  // "plugin:window|set_theme"
    std::vector<ShellArg> args;
    std::string_view refusal;  // "set_background_color needs a colour"
    ShellHandler handler = nullptr;
};

std::span<const ShellCommand> shell_command_table();

// Nothing for a name the table does not hold (a granted key the shell does not answer).
const ShellCommand* find_shell_command(std::string_view name);

// Fails with the command's refusal when a required argument is missing or null,
// or any listed argument has another type. Keys it does not list are not read.
Status check_shell_args(const ShellCommand& command, const Json& args);

}  // namespace corvanel
