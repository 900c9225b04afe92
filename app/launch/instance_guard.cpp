/*
 * Each entry point asks the sessions once, about one instance or about all, and leaves the rest to
 * a shared helper that either refuses or clears the pre-started game away.
 */
#include "app/launch/instance_guard.hpp"

#include "app/state.hpp"

namespace corvanel {
namespace {

constexpr std::string_view close_first_text = "Close the game first.";

std::string close_before(std::string_view activity) { return "Close the game before " + std::string(activity) + "."; }

Status closed_unless(App& app, bool open, std::string text) {
    if (open) return fail(std::move(text));
    // Once launched, the pre-started game is neither starting nor running, so `open` misses it; a
    // refusal leaves it alive.
    app.games.stop_warm();
    return {};
}

}  // namespace

Status ensure_instance_closed(App& app, const std::string& id, std::string_view activity) {
    return closed_unless(app, app.games.is_active(id), close_before(activity));
}

Status ensure_instance_closed(App& app, const std::string& id) {
    return closed_unless(app, app.games.is_active(id), std::string(close_first_text));
}

Status ensure_all_games_closed(App& app) {
    return closed_unless(app, app.games.any_active(), std::string(close_first_text));
}

Status ensure_all_games_closed(App& app, std::string_view activity) {
    return closed_unless(app, app.games.any_active(), close_before(activity));
}

}  // namespace corvanel
