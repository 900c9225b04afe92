#include "tests/support/command_harness.hpp"

#include <future>
#include <memory>

#include "app/dispatch.hpp"
#include "app/setup.hpp"

namespace corvanel::testing {

namespace {

// Waits for the reply and for the dispatching job itself, which may still be
// inside the runtime's post when the reply arrives.
Reply wait_reply(std::future<Reply>& answer, std::future<void>& dispatched, std::chrono::milliseconds timeout) {
    if (answer.wait_for(timeout) != std::future_status::ready) return tl::unexpected(std::string("no reply in time"));
    dispatched.wait();
    return answer.get();
}

}  // namespace

CommandHarness::~CommandHarness() {
    if (app.http_client) app.http_client->shut_down();
    runtime.stop();
    drop_lock_waiters(app);
}

Reply CommandHarness::call(std::string_view name, const Json& args, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::promise<Reply>>();
    auto answer = done->get_future();
    auto returned = std::make_shared<std::promise<void>>();
    auto dispatched = returned->get_future();
    std::string command(name);
    shell.run_on_main([this, done, returned, command, args] {
        bool known = dispatch(ctx(), command, args, [done](Reply reply) { done->set_value(std::move(reply)); });
        if (!known) done->set_value(tl::unexpected(command_not_found_text(command)));
        returned->set_value();
    });
    return wait_reply(answer, dispatched, timeout);
}

Reply CommandHarness::call_registered(const CommandSpec& command, const Json& args, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::promise<Reply>>();
    auto answer = done->get_future();
    auto returned = std::make_shared<std::promise<void>>();
    auto dispatched = returned->get_future();
    shell.run_on_main([this, done, returned, &command, args] {
        execute_command(command, ctx(), args, [done](Reply reply) { done->set_value(std::move(reply)); });
        returned->set_value();
    });
    return wait_reply(answer, dispatched, timeout);
}

}  // namespace corvanel::testing
