// Command plumbing: what a command body receives, how its arguments are read
// from the call's JSON object, and the table entry that registers it.
//
//   Result<Json> set_favorite(CommandContext& ctx, const std::string& id, bool favorite);
//   Async<Result<Json>> search(CommandContext& ctx, std::string query);  // awaits the network
//   const CommandSpec instance_command_list[] = {
//       {"set_favorite", Group::blocking, args("id", "favorite"), bind(set_favorite)},
//       {"add_account", Group::task, args(), bind(add_account), RunsOn::main_thread},
//   };
//
// Every table is declared in app/command_tables.hpp and checked against the
// command contract, app/commands.json.
//   CommandTable instance_commands() { return instance_command_list; }
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/runtime.hpp"
#include "app/shell.hpp"
#include "app/state.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"
#include "core/support/record.hpp"
#include "core/support/record_shape.hpp"

namespace corvanel {

// What a body has besides its arguments.
struct CommandContext {
    App& app;
    Shell& shell;
    Runtime& runtime;
};

// How a command runs.
enum class Group {
    main,      // answered at once on the main thread
    task,      // checks its arguments, starts a background task and replies its id (on a worker)
    blocking,  // the body runs on the blocking pool
    worker,    // the body runs inline on a worker thread
};

// Where a command is answered: on its group's thread, or on the main thread for
// a task command that starts its task from there (add_account).
enum class RunsOn { group_thread, main_thread };

// "invalid args `key` for command `name`: reason"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view reason);
// "command name missing required key key"
std::string missing_key_text(std::string_view command, std::string_view key);
// "Command name not found": the rejection of an unknown name.
std::string command_not_found_text(std::string_view name);

// One call as the body's wrapper sees it.
struct CommandCall {
    std::string_view name;
    std::span<const std::string_view> keys;  // argument keys in parameter order
    const Json& args;
};

// Reads the arguments, runs the body and turns its result into JSON. A failure
// is the error the call is rejected with: its text for the player, its kind for
// the page to tell failures apart by.
using CommandReply = Result<Json>;
using CommandInvoker = std::function<CommandReply(CommandContext&, const CommandCall&)>;
// The same for a coroutine body, which holds no thread while it awaits.
using AsyncCommandInvoker = std::function<Async<CommandReply>(CommandContext&, const CommandCall&)>;

// Exactly one answer per call: the JSON reply, or the failure text. Callable
// from any thread; the shell brings it back to the main loop.
using ReplyFn = std::function<void(CommandReply)>;

// The JSON an argument is read from, as its parameter type says: `any` for a
// value kept as JSON or a type with a reader of its own; `optional` when null
// and a missing key both mean none.
enum class ArgType { any, string, number, boolean, array, object };
struct ArgShape {
    ArgType type = ArgType::any;
    bool optional = false;
};

// A body with its argument reading; `arity` is how many arguments it takes and
// `shapes` what each is read from. Exactly one of the invokers is set.
// `reply_shape` describes the reply (json_shape), unless the body writes its
// JSON itself.
struct BoundCommand {
    CommandInvoker invoke;
    AsyncCommandInvoker invoke_async;
    std::size_t arity = 0;
    std::vector<ArgShape> shapes;
    Json (*reply_shape)() = nullptr;
};

struct CommandSpec {
    std::string_view name;
    Group group;
    std::vector<std::string_view> keys;
    BoundCommand body;
    RunsOn runs_on = RunsOn::group_thread;
};

using CommandTable = std::span<const CommandSpec>;

// The argument keys in the body's parameter order, as the interface sends them (camelCase).
template <class... K>
std::vector<std::string_view> args(K... keys) {
    return {std::string_view(keys)...};
}

namespace detail {

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

template <class T>
struct is_string_map : std::false_type {};
template <class T>
struct is_string_map<std::map<std::string, T>> : std::true_type {};

template <class T>
ArgShape shape_of() {
    if constexpr (is_optional<T>::value) {
        ArgShape shape = shape_of<typename T::value_type>();
        shape.optional = true;
        return shape;
    } else if constexpr (std::is_same_v<T, bool>) {
        return {ArgType::boolean};
    } else if constexpr (std::is_arithmetic_v<T>) {
        return {ArgType::number};
    } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::filesystem::path>) {
        return {ArgType::string};
    } else if constexpr (is_vector<T>::value) {
        return {ArgType::array};
    } else if constexpr (is_record<T> || is_string_map<T>::value) {
        return {ArgType::object};
    } else {
        return {ArgType::any};
    }
}

// Reads one argument: missing (or null, for an optional) means none for an
// optional; the strict reader converts the value.
template <class T>
Result<T> read_argument(const CommandCall& call, std::size_t index) {
    std::string_view key = index < call.keys.size() ? call.keys[index] : std::string_view();
    const Json* value = nullptr;
    if (call.args.is_object()) {
        if (auto it = call.args.find(std::string(key)); it != call.args.end()) value = &*it;
    }
    if (!value) {
        if constexpr (is_optional<T>::value) {
            return T{};
        } else {
            return fail(invalid_args_text(key, call.name, missing_key_text(call.name, key)));
        }
    }
    auto read = read_json_node<T>(json_node_from(*value));
    if (!read) return fail(invalid_args_text(key, call.name, read.error().text()));
    return std::move(*read);
}

template <class R>
CommandReply reply_of(Result<R>&& result) {
    if (!result) return tl::unexpected(std::move(result.error()));
    if constexpr (std::is_void_v<R>) {
        return Json(nullptr);
    } else if constexpr (std::is_same_v<R, Json>) {
        return std::move(*result);
    } else {
        auto json = to_json_value(*result);
        if (!json) return tl::unexpected(std::move(json.error()));
        return std::move(*json);
    }
}

template <class R>
struct result_value {};
template <class V>
struct result_value<Result<V>> {
    using type = V;
};
template <class V>
struct result_value<Async<Result<V>>> {
    using type = V;
};

template <class R>
auto reply_shape_of() -> Json (*)() {
    using V = typename result_value<R>::type;
    if constexpr (std::is_same_v<V, Json>) {
        return nullptr;
    } else {
        return &json_shape<V>;
    }
}

template <class T>
struct is_async_result : std::false_type {};
template <class T>
struct is_async_result<Async<Result<T>>> : std::true_type {};

// Reads every argument in parameter order; the first that fails stops the reading.
template <class... P, std::size_t... I>
Result<std::tuple<std::decay_t<P>...>> read_arguments(const CommandCall& call, std::index_sequence<I...>) {
    std::tuple<std::optional<std::decay_t<P>>...> values;
    std::optional<Error> failure;
    auto read_one = [&]<std::size_t N>(std::integral_constant<std::size_t, N>) {
        if (failure) return;
        using T = std::decay_t<std::tuple_element_t<N, std::tuple<P...>>>;
        auto value = read_argument<T>(call, N);
        if (!value) {
            failure = std::move(value.error());
            return;
        }
        std::get<N>(values).emplace(std::move(*value));
    };
    (read_one(std::integral_constant<std::size_t, I>{}), ...);
    (void)read_one;  // unused when the body takes no arguments
    if (failure) return tl::unexpected(std::move(*failure));
    return std::tuple<std::decay_t<P>...>(std::move(*std::get<I>(values))...);
}

template <class R, class... P>
BoundCommand bind_fn(R (*fn)(CommandContext&, P...)) {
    if constexpr (is_async_result<R>::value) {
        auto invoke = [fn](CommandContext& ctx, const CommandCall& call) -> Async<CommandReply> {
            auto values = read_arguments<P...>(call, std::index_sequence_for<P...>{});
            if (!values) co_return tl::unexpected(std::move(values.error()));
            // The arguments live in this frame until the body has finished with them.
            auto running = std::apply([&](auto&... v) { return fn(ctx, v...); }, *values);
            auto result = co_await std::move(running);
            co_return reply_of(std::move(result));
        };
        return BoundCommand{{}, invoke, sizeof...(P), {shape_of<std::decay_t<P>>()...}, reply_shape_of<R>()};
    } else {
        auto invoke = [fn](CommandContext& ctx, const CommandCall& call) -> CommandReply {
            auto values = read_arguments<P...>(call, std::index_sequence_for<P...>{});
            if (!values) return tl::unexpected(std::move(values.error()));
            return reply_of(std::apply([&](auto&... v) { return fn(ctx, std::move(v)...); }, *values));
        };
        return BoundCommand{invoke, {}, sizeof...(P), {shape_of<std::decay_t<P>>()...}, reply_shape_of<R>()};
    }
}

}  // namespace detail

// Wraps a body `Result<R> fn(CommandContext&, P...)` or a coroutine
// `Async<Result<R>> fn(CommandContext&, P...)`: each P is read from the
// argument under the key of the same position in `args(...)`; R is Json, void,
// or anything the record writer converts.
// (A function object, so that argument lookup never brings in std::bind.)
struct BindCommand {
    template <class R, class... P>
    BoundCommand operator()(R (*fn)(CommandContext&, P...)) const {
        return detail::bind_fn(fn);
    }
};
inline constexpr BindCommand bind{};

}  // namespace corvanel
