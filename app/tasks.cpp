/*
 * Runs long jobs as coroutines on the blocking pool and reports on them to the page through
 * events. Starting a task sets off a progress loop and the job, which share the counters and a
 * finished flag, and returns the id without waiting for either. When the job ends, its completion
 * handler sets the flag, which stops the loop at its next pass, and sends one closing event with
 * the result or the error.
 */
#include "app/tasks.hpp"

#include <atomic>
#include <exception>
#include <memory>

#include <asio/co_spawn.hpp>

#include "app/command_plumbing.hpp"
#include "app/events.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

// fetch_add hands each caller a different number, so ids are unique within the process, starting
// at "task-1".
std::atomic<std::uint64_t> task_counter{1};

// Kept alive by the progress loop from pass to pass, after spawn_task has returned. The runtime
// and the shell are held by reference, so both must outlive the task.
struct ForwarderState {
    Runtime& runtime;
    Shell& shell;
    std::string id;
    std::string label;
    std::shared_ptr<std::atomic<bool>> finished;
    TaskProgressPtr progress;
};

// One pass, then the next after the period; ends once the task has. The passes
// run on the runtime's control thread, so they keep their cadence however busy
// the workers are.
void forward_task_progress(std::shared_ptr<ForwarderState> state) {
    if (state->finished->load()) return;
    send_event(state->shell, Event::task_progress, task_progress_payload(state->id, state->label, *state->progress));
    // Bound before the call because the lambda moves `state` away and the order of evaluating
    // arguments is unspecified: reading the period through `state` there could find it null.
    auto& runtime = state->runtime;
    runtime.after(runtime.options().task_progress_period,
                  [state = std::move(state)]() mutable { forward_task_progress(state); });
}

// Rethrowing is how the exception behind the pointer is reached; one not derived from
// std::exception has no text to add.
std::string breakdown_text(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return std::string("task stopped unexpectedly: ") + e.what();
    } catch (...) {
        return "task stopped unexpectedly";
    }
}

}  // namespace

Json task_progress_payload(const std::string& id, const std::string& label, const TaskProgress& progress) {
    // Counters first, each on its own, then the step text.
    std::uint64_t done = progress.done.load();
    std::uint64_t total = progress.total.load();
    std::uint64_t bytes = progress.bytes.load();
    // These reads are not one snapshot: the job may move on between them, so the counters and the
    // step text can belong to different moments.
    std::string stage = progress.stage();
    Json payload = Json::object();
    payload["bytes"] = bytes;
    payload["done"] = done;
    payload["id"] = id;
    payload["label"] = label;
    payload["stage"] = std::move(stage);
    payload["total"] = total;
    return payload;
}

Json task_done_payload(const std::string& id, const std::string& label, const Result<Json>& outcome) {
    // Keys in sorted order; a failure of kind "other" carries no kind.
    Json payload = Json::object();
    // Null on success, when the keys are id, label, ok and result. A failure of kind "other" with
    // nothing said and no wait gives error, id, label and ok.
    const Error* failure = outcome ? nullptr : &outcome.error();
    if (failure) payload["error"] = failure->text();
    payload["id"] = id;
    if (failure && failure->kind() != ErrorKind::other) payload["kind"] = error_kind_name(failure->kind());
    payload["label"] = label;
    payload["ok"] = outcome.has_value();
    if (outcome) payload["result"] = *outcome;
    if (failure && !failure->said().empty()) payload["said"] = failure->said();
    if (failure && failure->wait_s()) payload["wait_s"] = *failure->wait_s();
    return payload;
}

// The factory runs on the caller's thread before this returns; just the body it makes goes to the
// pool.
std::string spawn_task(Runtime& runtime, Shell& shell, std::string label, TaskBodyFactory factory) {
    std::string id = "task-" + std::to_string(task_counter.fetch_add(1));
    auto progress = std::make_shared<TaskProgress>();
    auto finished = std::make_shared<std::atomic<bool>>(false);

    auto forwarder = std::make_shared<ForwarderState>(ForwarderState{runtime, shell, id, label, finished, progress});
    asio::post(runtime.control(), [forwarder] { forward_task_progress(forwarder); });

    // A factory that throws is reported like a body that throws.
    TaskBody body;
    try {
        body = factory(progress);
    } catch (...) {
        auto failure = std::current_exception();
        body = [failure]() -> Async<Result<Json>> {
            std::rethrow_exception(failure);
            // Never reached, but co_return makes the lambda a coroutine, so the exception surfaces
            // when it is awaited and arrives at the completion handler.
            co_return Json();
        };
    }
    // An empty body becomes an ordinary failure, so the closing event is still sent.
    if (!body) body = []() -> Async<Result<Json>> { co_return fail("task has no body"); };
    // Bodies may block for minutes on archives and files, so they start on the
    // blocking pool; the workers stay free for commands and timers.
    auto run = [body = std::move(body)]() -> Async<Result<Json>> {
        // `body` stays in this closure until the await ends, since a coroutine lambda reads its
        // captures through the object it was called on.
        auto running = body();
        co_return co_await std::move(running);
    };
    asio::co_spawn(runtime.blocking(), std::move(run),
                   [&shell, id, label = std::move(label), finished, held = runtime.in_flight()](
                       std::exception_ptr failure, Result<Json> outcome) {
                       // After an exception `outcome` holds no answer from the job, so it is
                       // replaced by an error before the payload is built.
                       if (failure) outcome = fail(breakdown_text(failure));
                       // Set before the closing event, so a progress pass that starts after that
                       // event sends nothing.
                       finished->store(true);
                       send_event(shell, Event::task_done, task_done_payload(id, label, outcome));
                   });
    return id;
}

std::string spawn_task(CommandContext& ctx, std::string label, TaskBodyFactory factory) {
    return spawn_task(ctx.runtime, ctx.shell, std::move(label), std::move(factory));
}

std::string java_task_label(std::uint32_t major) { return "Getting Java " + std::to_string(major); }

// A count of 1 gives "Updating 1 item"; 0 and 2 give "items".
std::string updates_task_label(std::uint64_t count) {
    return "Updating " + std::to_string(count) + " item" + (count == 1 ? "" : "s");
}

// Space around the name is trimmed here, so " Sky " reads "Creating Sky"; the other labels take
// their text as given.
std::string create_instance_task_label(std::string_view name) { return "Creating " + std::string(trim_unicode(name)); }

std::string adding_task_label(std::string_view title) { return "Adding " + std::string(title); }

std::string installing_task_label(std::string_view title) { return "Installing " + std::string(title); }

std::string repair_task_label(std::string_view instance_name) { return "Repairing " + std::string(instance_name); }

std::string fabric_loader_task_label(std::string_view loader_version) {
    return "Switching to Fabric Loader " + std::string(loader_version);
}

std::string export_task_label(std::string_view instance_name) { return "Exporting " + std::string(instance_name); }

std::string import_task_label(std::string_view name) { return "Importing " + std::string(name); }

std::string datapack_task_label(std::string_view title, std::string_view world) {
    return "Adding " + std::string(title) + " to " + std::string(world);
}

}  // namespace corvanel
