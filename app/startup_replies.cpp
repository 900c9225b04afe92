/*
 * Turns callback-style command replies into one blocking call. Each command has a slot in a shared
 * record; the reply functions fill the slots while the caller sleeps until the pending count
 * reaches zero or the deadline passes. The deadline is set before the first dispatch, so slow
 * dispatching uses up the wait too.
 */
#include "app/startup_replies.hpp"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace corvanel {

namespace {

// Shared with the reply functions: an answer that comes after the wait has ended
// lands here and is dropped with it.
struct Answers {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<std::optional<Result<Json>>> replies;
    std::size_t pending = 0;
};

}  // namespace

std::vector<StartupReply> ask_startup_replies(const DispatchCall& dispatch, std::span<const std::string_view> commands,
                                              std::chrono::milliseconds limit) {
    auto answers = std::make_shared<Answers>();
    answers->replies.resize(commands.size());
    answers->pending = commands.size();
    auto until = std::chrono::steady_clock::now() + limit;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        ReplyFn reply = [answers, i](CommandReply outcome) {
            std::lock_guard guard(answers->lock);
            answers->replies[i] = std::move(outcome);
            --answers->pending;
            answers->arrived.notify_all();
        };
        // The lock is not held here, so a reply that runs at once on this thread can take it.
        if (!dispatch(commands[i], Json::object(), std::move(reply))) {
            std::lock_guard guard(answers->lock);
            --answers->pending;
        }
    }

    std::unique_lock guard(answers->lock);
    answers->arrived.wait_until(guard, until, [&] { return answers->pending == 0; });
    std::vector<StartupReply> out;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        auto& reply = answers->replies[i];
        // Skips empty slots and slots holding an error; the lock is still held, so a late reply
        // cannot write meanwhile.
        if (reply && *reply) out.push_back({std::string(commands[i]), std::move(**reply)});
    }
    return out;
}

}  // namespace corvanel
