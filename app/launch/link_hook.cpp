/*
 * Joins a launch to the link module: a link that fails to open becomes an empty LaunchLink, with
 * neither handle nor variables, so the launch has no error to handle.
 */
#include "app/launch/link_hook.hpp"

#include <cstdio>

#include "app/link/link.hpp"

namespace corvanel {

LaunchLink open_launch_link(CommandContext ctx, const std::string& id) {
    auto opened = open_game_link(ctx.app, ctx.shell, ctx.runtime, LinkTarget{id});
    if (!opened) {
        std::fprintf(stderr, "launcher link not available: %s\n", opened.error().outermost().c_str());
        return {};
    }
    return LaunchLink{opened->link, opened->environment()};
}

void close_launch_link(App& app, const std::string& id, const std::shared_ptr<GameLink>& link) {
    close_game_link(app, id, link);
}

}  // namespace corvanel
