// Everything a command needs, headless: a recorder shell, an App and a runtime.
// `call` dispatches from the shell's main thread, as the window does, and waits
// for the single answer.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app/command_plumbing.hpp"
#include "app/runtime.hpp"
#include "app/state.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/recorder_shell.hpp"

namespace corvanel::testing {

// A reply as most tests compare it: the value, or the failure's text.
using Reply = tl::expected<Json, std::string>;
Reply text_reply(Result<Json> reply);

struct CommandHarness {
    RecorderShell shell;  // outlives the runtime, which may still emit into it
    App app;
    Runtime runtime;

    explicit CommandHarness(RuntimeOptions options = RuntimeOptions{4, 4}) : runtime(options) {}

    // The back end's own order: requests still in flight end before the
    // runtime their callers resume on, and lock waiters before the App.
    ~CommandHarness();

    CommandContext ctx() { return CommandContext{app, shell, runtime}; }

    // The reply of a registered command; "Command … not found" for an unknown name.
    Reply call(std::string_view name, const Json& args = Json::object(),
               std::chrono::milliseconds timeout = hang_guard);
    // The same for a command that need not be registered.
    Reply call_registered(const CommandSpec& command, const Json& args = Json::object(),
                          std::chrono::milliseconds timeout = hang_guard);
    // The same, with the failure whole: its text and its kind.
    Result<Json> answer(std::string_view name, const Json& args = Json::object(),
                        std::chrono::milliseconds timeout = hang_guard);
    Result<Json> answer_registered(const CommandSpec& command, const Json& args = Json::object(),
                                   std::chrono::milliseconds timeout = hang_guard);
};

}  // namespace corvanel::testing
