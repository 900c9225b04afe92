// Starting an instance's game. Every Play, FPS benchmark, quick play and crash
// retry goes through `launch_with_options`, which never lets one instance start
// twice at once; the session prepares the instance (client mod, account, window
// mode, Java, synced settings), starts the game off the workers, repairs the
// game files once when they turned out damaged, and hands the running game to
// its watcher. The reply goes out once the game's process exists.
#pragma once

#include <string>
#include <vector>

#include "app/command_plumbing.hpp"

namespace corvanel {

inline constexpr const char* already_running_text = "This instance is already starting or running.";
inline constexpr const char* sign_in_to_play_text = "Sign in with a Microsoft account (Settings → Accounts) to play.";
inline constexpr const char* fps_needs_client_text =
    "The FPS test runs inside Corvanel Client. Turn it on in Options first.";
inline constexpr const char* instant_needs_client_text = "Vudodoz Eziv needs Corvanel Client in the instance.";
inline constexpr const char* borderless_needs_client_text =
    "Borderless fullscreen on Minecraft 1.21 comes from Corvanel Client. Turn the client on, or pick Fullscreen.";
inline constexpr const char* repair_failed_text =
    "Game files changed and the automatic repair failed; try Repair in the instance settings";

// The exit: no game starts from now on, and one whose process has started but
// that has no watcher yet is put down, so none is left that nothing watches.
void stop_launches(App& app);

// Minimizes the launcher for play when the player wants that and it is not
// minimized already; the watcher brings it back.
void minimize_for_play(App& app, Shell& shell);

// launch_with_options without extra game arguments.
Async<Status> launch(CommandContext ctx, std::string id, bool fps_bench);

// Shows the pre-started game when it is this instance's and nothing else is
// asked for; otherwise refuses an instance that is starting or running, and
// runs the session. `extra_game_args` go after the game's own.
Async<Status> launch_with_options(CommandContext ctx, std::string id, std::vector<std::string> extra_game_args,
                                  bool fps_bench);

// One start of the game, to the hand-over to its watcher. An `instant` run is
// the hidden pre-started game: it sends no events and lands in the pre-started slot
// instead of among the running games.
Async<Status> launch_session(CommandContext ctx, std::string id, std::vector<std::string> extra_game_args,
                             bool fps_bench, bool instant);

}  // namespace corvanel
