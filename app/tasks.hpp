// Background tasks: long commands reply a task id at once; the interface then
// follows the task through "task-progress" (about four times a second) and
// one "task-done" when it ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "app/runtime.hpp"
#include "app/shell.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

struct CommandContext;

// A task body: a coroutine started on the blocking pool, so its file and
// archive work may block in place while its network waits hold no thread. It
// ends with a result or an error.
using TaskBody = std::function<Async<Result<Json>>()>;
// Receives the task's progress record and returns its body.
using TaskBodyFactory = std::function<TaskBody(TaskProgressPtr)>;

// Takes the next id ("task-1", "task-2", …), starts the progress forwarder (one
// event per the runtime's task_progress_period) and then the body, and returns
// the id at once. Never fails. The body's end is
// always reported as "task-done", also when it throws.
std::string spawn_task(Runtime& runtime, Shell& shell, std::string label, TaskBodyFactory factory);
std::string spawn_task(CommandContext& ctx, std::string label, TaskBodyFactory factory);

// The payloads, members in ascending key order.
Json task_progress_payload(const std::string& id, const std::string& label, const TaskProgress& progress);
Json task_done_payload(const std::string& id, const std::string& label, const Result<Json>& outcome);

// The labels of the commands that start tasks.
std::string java_task_label(std::uint32_t major);               // "Getting Java 21"
std::string updates_task_label(std::uint64_t count);            // "Updating 1 item", "Updating 3 items"
std::string create_instance_task_label(std::string_view name);  // name trimmed
std::string adding_task_label(std::string_view title);          // "Adding " + title
std::string installing_task_label(std::string_view title);      // "Installing " + title
std::string repair_task_label(std::string_view instance_name);
std::string fabric_loader_task_label(std::string_view loader_version);
std::string export_task_label(std::string_view instance_name);
std::string import_task_label(std::string_view name);
std::string datapack_task_label(std::string_view title, std::string_view world);
inline constexpr std::string_view add_account_task_label = "Signing in with Microsoft";

}  // namespace corvanel
