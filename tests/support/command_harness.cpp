/*
 * Runs a command through the app's dispatch code and turns its callback answer into a value the
 * test can hold. A job posted to the shell's main thread starts the command, while the caller
 * blocks on two futures, one set by the reply and one when the job ends. The calling thread must
 * therefore not be the one that runs those jobs.
 */
#include "tests/support/command_harness.hpp"

#include <future>
#include <memory>

#include "app/backend.hpp"
#include "app/dispatch.hpp"
#include "app/setup.hpp"

namespace corvanel::testing {

namespace {

// Waits for the reply and for the dispatching job itself, which may still be
// inside the runtime's post when the reply arrives.
Result<Json> wait_reply(std::future<Result<Json>>& answer, std::future<void>& dispatched,
                        std::chrono::milliseconds timeout) {
    // After a timeout the job may still run; it shares ownership of both promises, so a late reply
    // still has somewhere to go.
    if (answer.wait_for(timeout) != std::future_status::ready) return fail("no reply in time");
    dispatched.wait();
    return answer.get();
}

}  // namespace

// After this body the members are destroyed in reverse order: runtime, app, shell.
CommandHarness::~CommandHarness() {
    if (app.http_client) app.http_client->shut_down();
    runtime.stop();
    drop_lock_waiters(app);
}

Reply text_reply(Result<Json> reply) {
    if (!reply) return tl::unexpected(reply.error().text());
    return std::move(*reply);
}

Reply CommandHarness::call(std::string_view name, const Json& args, std::chrono::milliseconds timeout) {
    return text_reply(answer(name, args, timeout));
}

Reply CommandHarness::call_registered(const CommandSpec& command, const Json& args, std::chrono::milliseconds timeout) {
    return text_reply(answer_registered(command, args, timeout));
}

Result<Json> CommandHarness::answer(std::string_view name, const Json& args, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::promise<Result<Json>>>();
    auto answer = done->get_future();
    auto returned = std::make_shared<std::promise<void>>();
    auto dispatched = returned->get_future();
    std::string command(name);
    // Name and arguments are captured by value because the job can outlive this call after a
    // timeout.
    shell.run_on_main([this, done, returned, command, args] {
        bool known = dispatch(ctx(), command, args, [done](Result<Json> reply) { done->set_value(std::move(reply)); });
        // A promise takes one value only, so this relies on dispatch not calling the reply
        // callback when it returns false.
        if (!known) done->set_value(tl::unexpected(unknown_command_error(command)));
        returned->set_value();
    });
    return wait_reply(answer, dispatched, timeout);
}

Result<Json> CommandHarness::answer_registered(const CommandSpec& command, const Json& args,
                                               std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::promise<Result<Json>>>();
    auto answer = done->get_future();
    auto returned = std::make_shared<std::promise<void>>();
    auto dispatched = returned->get_future();
    // The command is captured by reference, so the caller's spec must live until the job has run.
    shell.run_on_main([this, done, returned, &command, args] {
        execute_command(command, ctx(), args, [done](Result<Json> reply) { done->set_value(std::move(reply)); });
        returned->set_value();
    });
    return wait_reply(answer, dispatched, timeout);
}

}  // namespace corvanel::testing
