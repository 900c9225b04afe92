/*
 * Holds the shell's command table to the contract in app/commands.json and checks how arguments
 * are validated. The first test reads the contract into small records and compares both ways: each
 * handler must be listed with the same arguments, and each listed command must have a handler and
 * a grant for the main window. The second test runs JSON arguments through check_shell_args
 * without calling a handler, and compares the refusal texts word for word.
 */
#include "shell/shell_commands.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/support/files.hpp"
#include "core/support/record.hpp"
#include "shell/permissions.hpp"
#include "test_paths.hpp"

namespace corvanel {
namespace {

// The shell's part of the command contract, as the window reads it; the page's
// keys (method, reply) are the interface's.
struct ContractShellArg {
    std::string key;
    // Kept as the contract's own word and compared as text with what type_name returns.
    std::string type;
    // Stays false when the contract leaves the key out, since the record below does not mark it as
    // required.
    bool optional = false;
};

struct ContractShellCommand {
    std::string name;
    std::vector<ContractShellArg> args;
};

struct ShellContract {
    std::vector<ContractShellCommand> shell;
};

}  // namespace

// The unnamed namespace is closed before these specialisations because a template can be
// specialised only in a namespace that encloses it. They stand before listed_shell_commands, whose
// JSON reading needs them.
template <>
inline constexpr auto fields<ContractShellArg> = record_fields("ContractShellArg",
                                                               field("key", &ContractShellArg::key, required),
                                                               field("type", &ContractShellArg::type, required),
                                                               field("optional", &ContractShellArg::optional));
template <>
inline constexpr auto fields<ContractShellCommand> = record_fields("ContractShellCommand",
                                                                   field("name", &ContractShellCommand::name, required),
                                                                   field("args", &ContractShellCommand::args,
                                                                         required));
template <>
inline constexpr auto fields<ShellContract> = record_fields("ShellContract",
                                                            field("shell", &ShellContract::shell, required));

namespace {

// Uses EXPECT, as ASSERT cannot be used in a function that returns a value. If the file cannot be
// read, "{}" is parsed instead; it lacks the required shell list, so the second check fails as
// well and the caller gets an empty list.
std::vector<ContractShellCommand> listed_shell_commands() {
    auto text = read_file(fs::path(CORVANEL_SOURCE_DIR) / "app/commands.json");
    EXPECT_TRUE(text) << text.error().text();
    auto read = read_json_text<ShellContract>(text.value_or("{}"));
    EXPECT_TRUE(read) << "app/commands.json: " << (read ? "" : read.error().text());
    return read.value_or(ShellContract{}).shell;
}

// Gives the contract's word for a type, so that both sides can be compared as text. The switch has
// no default, which lets the compiler warn when a new enumerator is not handled; a value outside
// the enum gives "?".
std::string_view type_name(ShellArgType type) {
    switch (type) {
        case ShellArgType::string:
            return "string";
        case ShellArgType::integer:
            return "integer";
        case ShellArgType::object:
            return "object";
        case ShellArgType::any:
            return "any";
    }
    return "?";
}

TEST(ShellCommandContract, EveryListedCommandHasAHandlerAndEveryHandlerIsListed) {
    // Keyed by name, so emplace reports a command listed twice and keeps its first entry.
    std::map<std::string, ContractShellCommand> listed;
    for (const ContractShellCommand& command : listed_shell_commands())
        EXPECT_TRUE(listed.emplace(command.name, command).second) << command.name << " listed twice";
    // Pins the size of the contract, so a command added or removed there needs a change here. It
    // also keeps an empty list from passing the second loop unnoticed.
    EXPECT_EQ(listed.size(), 16u);

    std::set<std::string> handled;
    for (const ShellCommand& command : shell_command_table()) {
        std::string name(command.name);
        SCOPED_TRACE(name);
        EXPECT_TRUE(handled.insert(name).second) << "in the table twice";
        EXPECT_NE(command.handler, nullptr);
        // Compares addresses: the lookup has to return the table's own entry, not an equal copy.
        EXPECT_EQ(find_shell_command(name), &command);
        auto it = listed.find(name);
        // Has to be an ASSERT, because the iterator is dereferenced below.
        ASSERT_NE(it, listed.end()) << "handled but not in the contract's shell list";
        // Each argument becomes one line of text, so an optional string under the key "theme"
        // reads "theme string optional". Comparing vectors makes order count as well as content,
        // and a failure prints both lists.
        std::vector<std::string> table_args, contract_args;
        for (const ShellArg& arg : command.args)
            table_args.push_back(std::string(arg.key) + " " + std::string(type_name(arg.type)) +
                                 (arg.optional ? " optional" : ""));
        for (const ContractShellArg& arg : it->second.args)
            contract_args.push_back(arg.key + " " + arg.type + (arg.optional ? " optional" : ""));
        EXPECT_EQ(table_args, contract_args) << "arguments in reading order";
        // A command without arguments may leave its refusal text empty, as it has none to refuse.
        EXPECT_TRUE(command.args.empty() || !command.refusal.empty()) << "a refused call says why";
    }
    // The other direction: the loop above cannot notice a command that is listed but missing from
    // the table.
    for (const auto& [name, command] : listed) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(handled.contains(name)) << "listed but the shell has no handler";
        EXPECT_TRUE(is_shell_command(name));
        // Listed for the page, so the main window's grant lets its page call it.
        EXPECT_TRUE(check_shell_permission(shell_permissions(), name, CallOrigin{true, "main"}));
    }
}

// A null argument counts as left out, so it is refused for the required color and accepted for the
// optional theme. Values are not converted: 1.5 and "3" are both refused as an integer id.
TEST(ShellCommandArgs, MissingOrMistypedArgumentsAreRefusedWithTheCommandsWords) {
    struct Case {
        const char* command;
        const char* args;
        const char* refusal;  // nullptr: the call goes through
    };
    // The refusal belongs to the command, not to the argument at fault: unlisten gives the same
    // sentence for a missing event and for a bad id. emit_to is refused in the words of emit.
    const Case cases[] = {
        {"plugin:window|set_background_color", R"({"color": "#17181d"})", nullptr},
        {"plugin:window|set_background_color", R"({})", "set_background_color needs a colour"},
        {"plugin:window|set_background_color", R"({"color": null})", "set_background_color needs a colour"},
        {"plugin:window|set_background_color", R"({"color": 0})", "set_background_color needs a colour"},
        // Null and a left-out theme both return the window to the desktop's own.
        {"plugin:window|set_theme", R"({"theme": null})", nullptr},
        {"plugin:window|set_theme", R"({})", nullptr},
        {"plugin:window|set_theme", R"({"theme": true})", R"(set_theme needs "dark", "light" or null)"},
        {"plugin:event|listen", R"({"event": "task-done", "target": "main"})", nullptr},
        {"plugin:event|listen", R"({"event": "task-done"})", nullptr},
        {"plugin:event|listen", R"({"target": "main"})", "listen needs an event name"},
        {"plugin:event|unlisten", R"({"event": "task-done", "eventId": 3})", nullptr},
        {"plugin:event|unlisten", R"({"event": "task-done", "eventId": 1.5})",
         "unlisten needs an event name and its id"},
        {"plugin:event|unlisten", R"({"event": "task-done", "eventId": "3"})",
         "unlisten needs an event name and its id"},
        {"plugin:event|unlisten", R"({"eventId": 3})", "unlisten needs an event name and its id"},
        {"plugin:event|emit", R"({"event": "probe", "payload": {"n": 1}})", nullptr},
        {"plugin:event|emit", R"({"event": "probe"})", nullptr},
        {"plugin:event|emit_to", R"({"event": 7})", "emit needs an event name"},
        {"plugin:dialog|open", R"({})", nullptr},
        {"plugin:dialog|open", R"({"options": {"directory": true}})", nullptr},
        {"plugin:dialog|open", R"({"options": "folder"})", "open needs its options as an object"},
        {"plugin:dialog|save", R"({"options": []})", "save needs its options as an object"},
        // Keys a command does not read are not looked at.
        {"plugin:window|close", R"({"force": true})", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args);
        const ShellCommand* command = find_shell_command(c.command);
        // Stops the test on an unknown name, since the command is dereferenced on the next line.
        ASSERT_NE(command, nullptr);
        auto checked = check_shell_args(*command, Json::parse(c.args));
        // A refused call must match its text exactly, while an accepted one prints the unexpected
        // error if it fails.
        if (c.refusal) {
            ASSERT_FALSE(checked);
            EXPECT_EQ(checked.error().text(), c.refusal);
        } else {
            EXPECT_TRUE(checked) << checked.error().text();
        }
    }
    // Granted to the page, but not a command the shell answers: the caller hears it is unknown.
    EXPECT_EQ(find_shell_command("plugin:path|join"), nullptr);
}

}  // namespace
}  // namespace corvanel
