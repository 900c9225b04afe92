#include "app/events.hpp"

namespace corvanel {

std::string_view event_name(Event event) {
    switch (event) {
        case Event::task_progress:
            return "task-progress";
        case Event::task_done:
            return "task-done";
        case Event::game_state:
            return "game-state";
        case Event::game_mark:
            return "game-mark";
        case Event::game_log:
            return "game-log";
        case Event::fps_result:
            return "fps-result";
        case Event::accounts_changed:
            return "accounts-changed";
        case Event::open_accounts:
            return "open-accounts";
        case Event::skins_changed:
            return "skins-changed";
        case Event::theme_changed:
            return "theme-changed";
        case Event::music_control:
            return "music-control";
        case Event::drag_enter:
            return "drag-enter";
        case Event::drag_over:
            return "drag-over";
        case Event::drag_leave:
            return "drag-leave";
        case Event::drag_drop:
            return "drag-drop";
    }
    return "";
}

void send_event(Shell& shell, Event event, const Json& payload) { shell.emit(event_name(event), payload); }

std::string_view error_kind_name(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::not_found:
            return "not_found";
        case ErrorKind::unknown_command:
            return "unknown_command";
        case ErrorKind::cancelled:
            return "cancelled";
        case ErrorKind::offline:
            return "offline";
        case ErrorKind::timed_out:
            return "timed_out";
        case ErrorKind::service_failing:
            return "service_failing";
        case ErrorKind::rate_limited:
            return "rate_limited";
        case ErrorKind::refused:
            return "refused";
        case ErrorKind::disk_full:
            return "disk_full";
        case ErrorKind::no_permission:
            return "no_permission";
        case ErrorKind::game_files_damaged:
            return "game_files_damaged";
        case ErrorKind::other:
            break;
    }
    return "other";
}

void add_error_fields(Json& out, const Error& error) {
    out["error"] = error.text();
    out["kind"] = error_kind_name(error.kind());
    if (!error.said().empty()) out["said"] = error.said();
    if (auto wait = error.wait_s()) out["wait_s"] = *wait;
}

}  // namespace corvanel
