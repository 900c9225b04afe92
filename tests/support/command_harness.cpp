#include "tests/support/command_harness.hpp"

#include <future>
#include <memory>

#include "app/dispatch.hpp"

namespace corvanel::testing {

namespace {

Reply wait_reply(std::future<Reply>& answer, std::chrono::milliseconds timeout) {
    if (answer.wait_for(timeout) != std::future_status::ready) return tl::unexpected(std::string("no reply in time"));
    return answer.get();
}

}  // namespace

Reply CommandHarness::call(std::string_view name, const Json& args, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::promise<Reply>>();
    auto answer = done->get_future();
    std::string command(name);
    shell.run_on_main([this, done, command, args] {
        bool known = dispatch(ctx(), command, args, [done](Reply reply) { done->set_value(std::move(reply)); });
        if (!known) done->set_value(tl::unexpected(command_not_found_text(command)));
    });
    return wait_reply(answer, timeout);
}

Reply CommandHarness::call_spec(const CommandSpec& spec, const Json& args, std::chrono::milliseconds timeout) {
    auto done = std::make_shared<std::promise<Reply>>();
    auto answer = done->get_future();
    shell.run_on_main([this, done, &spec, args] {
        execute_command(spec, ctx(), args, [done](Reply reply) { done->set_value(std::move(reply)); });
    });
    return wait_reply(answer, timeout);
}

}  // namespace corvanel::testing
