#include "app/dispatch.hpp"

#include <exception>

#include <asio/co_spawn.hpp>
#include <memory>
#include <unordered_map>
#include <vector>

#include "app/command_tables.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

const std::vector<CommandTable>& tables() {
    static const std::vector<CommandTable> list = {
        app_commands(),     settings_commands(), instance_commands(), update_commands(),  pack_commands(),
        options_commands(), files_commands(),    studio_commands(),   content_commands(), backup_commands(),
        music_commands(),   media_commands(),    crash_commands(),    game_commands(),    account_commands(),
        install_commands(), server_commands(),   skin_commands(),     play_commands(),    online_commands(),
    };
    return list;
}

const std::unordered_map<std::string_view, const CommandSpec*>& index() {
    static const auto map = [] {
        std::unordered_map<std::string_view, const CommandSpec*> out;
        for (CommandTable table : tables())
            for (const CommandSpec& command : table) out.emplace(command.name, &command);
        return out;
    }();
    return map;
}

Error breakdown_error(std::string_view name, const std::exception_ptr& failure) {
    return Error(describe_exception("command " + std::string(name) + " panicked", failure));
}

CommandReply run_command(const CommandSpec& command, CommandContext ctx, const Json& args) {
    try {
        return command.body.invoke(ctx, CommandCall{command.name, command.keys, args});
    } catch (...) {
        return tl::unexpected(breakdown_error(command.name, std::current_exception()));
    }
}

// A coroutine body on the group's executor; the call's context and arguments
// live in the spawned function until the body has ended.
template <class Executor>
void spawn_command(const Executor& executor, const CommandSpec& command, const CommandContext& ctx, const Json& args,
                   ReplyFn reply) {
    auto body = [&command, ctx, args = Json(args)]() -> Async<CommandReply> {
        CommandContext context = ctx;
        CommandCall call{command.name, command.keys, args};
        auto running = command.body.invoke_async(context, call);
        co_return co_await std::move(running);
    };
    asio::co_spawn(executor, std::move(body),
                   [&command, reply = std::move(reply)](std::exception_ptr failure, CommandReply outcome) {
                       if (failure) outcome = tl::unexpected(breakdown_error(command.name, failure));
                       reply(std::move(outcome));
                   });
}

// A main-thread command whose body awaits runs off the main loop; each waits
// for the one called before it to end, so their changes land in call order.
void spawn_in_call_order(const CommandSpec& command, const CommandContext& ctx, const Json& args, ReplyFn reply) {
    ctx.app.main_order.lock_async(
        ctx.runtime, [&command, ctx, args = Json(args), reply = std::move(reply)](AsyncMutex::Guard turn) mutable {
            auto held = std::make_shared<AsyncMutex::Guard>(std::move(turn));
            spawn_command(ctx.runtime.workers().get_executor(), command, ctx, args,
                          [held, reply = std::move(reply)](CommandReply outcome) {
                              held->release();
                              reply(std::move(outcome));
                          });
        });
}

}  // namespace

std::span<const CommandTable> command_tables() { return tables(); }

const CommandSpec* find_command(std::string_view name) {
    auto it = index().find(name);
    return it == index().end() ? nullptr : it->second;
}

bool runs_on_main(const CommandSpec& command) {
    // A coroutine body may wait on the disk or the network: it always runs on a
    // worker, whatever its group says.
    if (command.body.invoke_async) return false;
    return command.group == Group::main || command.runs_on == RunsOn::main_thread;
}

namespace {

void collect_strings(const Json& value, std::vector<std::string>& out) {
    if (value.is_string()) {
        out.push_back(value.get<std::string>());
    } else if (value.is_array()) {
        for (const Json& item : value) collect_strings(item, out);
    } else if (value.is_object()) {
        for (const auto& [key, item] : value.items()) {
            out.push_back(key);
            collect_strings(item, out);
        }
    }
}

// Whatever path, message or record an argument ended up in, an error quotes it
// only by a short prefix.
ReplyFn quoting_arguments(const Json& args, ReplyFn reply) {
    auto values = std::make_shared<std::vector<std::string>>();
    collect_strings(args, *values);
    std::erase_if(*values, [](const std::string& value) { return value.size() <= quoted_value_limit; });
    if (values->empty()) return reply;
    return [values, reply = std::move(reply)](CommandReply outcome) {
        if (!outcome) {
            // The kind stays; the chain becomes the one quoted text.
            std::vector<std::string_view> views(values->begin(), values->end());
            std::string text = outcome.error().text();
            std::string quoted = with_values_quoted(text, std::move(views));
            if (quoted != text) {
                Error shortened(std::move(quoted), outcome.error().kind());
                shortened.set_said(outcome.error().said());
                if (auto wait = outcome.error().wait_s()) shortened.set_wait_s(*wait);
                outcome = tl::unexpected(std::move(shortened));
            }
        }
        reply(std::move(outcome));
    };
}

}  // namespace

void execute_command(const CommandSpec& command, const CommandContext& ctx, const Json& args, ReplyFn reply) {
    reply = quoting_arguments(args, std::move(reply));
    if (command.body.invoke_async) {
        if (command.group == Group::blocking) {
            spawn_command(ctx.runtime.blocking().get_executor(), command, ctx, args, std::move(reply));
        } else if (command.group == Group::main) {
            spawn_in_call_order(command, ctx, args, std::move(reply));
        } else {
            spawn_command(ctx.runtime.workers().get_executor(), command, ctx, args, std::move(reply));
        }
        return;
    }
    if (runs_on_main(command)) {
        reply(run_command(command, ctx, args));
        return;
    }
    auto job = [&command, ctx, args = Json(args), reply = std::move(reply)] { reply(run_command(command, ctx, args)); };
    if (command.group == Group::blocking) {
        ctx.runtime.post_blocking(std::move(job));
    } else {
        ctx.runtime.post(std::move(job));
    }
}

bool dispatch(const CommandContext& ctx, std::string_view name, const Json& args, ReplyFn reply) {
    const CommandSpec* command = find_command(name);
    if (!command) return false;
    execute_command(*command, ctx, args, std::move(reply));
    return true;
}

}  // namespace corvanel
