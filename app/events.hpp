// The events the page hears without asking, as the contract lists them
// (app/commands.json, "events"). Every event goes out through send_event, so
// no caller spells a name and a test holds this list to the contract's.
#pragma once

#include <array>
#include <string_view>

#include "app/shell.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

enum class Event {
    task_progress,
    task_done,
    game_state,
    game_mark,
    game_log,
    fps_result,
    accounts_changed,
    open_accounts,
    skins_changed,
    theme_changed,
    music_control,
    // Sent by the shell: files dragged onto the view.
    drag_enter,
    drag_over,
    drag_leave,
    drag_drop,
};

// In the contract's order.
inline constexpr std::array all_events = {
    Event::task_progress, Event::task_done,        Event::game_state,    Event::game_mark,     Event::game_log,
    Event::fps_result,    Event::accounts_changed, Event::open_accounts, Event::skins_changed, Event::theme_changed,
    Event::music_control, Event::drag_enter,       Event::drag_over,     Event::drag_leave,    Event::drag_drop,
};

// The name the page listens for: "task-progress", "drag-drop", ...
std::string_view event_name(Event event);

// Sends one event to the page; from any thread, in order.
void send_event(Shell& shell, Event event, const Json& payload = Json(nullptr));

// A kind as the page receives it beside a rejection's text: "other",
// "not_found", "unknown_command", "cancelled", "offline", "timed_out",
// "service_failing", "rate_limited", "refused", "disk_full", "no_permission" or
// "game_files_damaged".
std::string_view error_kind_name(ErrorKind kind);

// What the page receives of a rejected command: "error" (the chain joined by
// ": ", shown behind Details), "kind", and where known "said" (the service's
// own words) and "wait_s" (the wait it asked for). "task-done" carries the
// same (task_done_payload).
void add_error_fields(Json& out, const Error& error);

}  // namespace corvanel
