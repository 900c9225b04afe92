#include "app/launch/link_hook.hpp"

#include <cstdio>

namespace corvanel {
namespace {

struct OpenedLink {
    std::shared_ptr<GameLink> link;
    std::string socket_path;
    std::string secret;  // 64 lowercase hex digits
};

// The listener comes with the game link itself; until then none can be opened.
Result<OpenedLink> open_ipc_listener(CommandContext) { return fail("the game link is not built in yet"); }

}  // namespace

LaunchLink open_launch_link(CommandContext ctx, const std::string& id) {
    auto opened = open_ipc_listener(ctx);
    if (!opened) {
        std::fprintf(stderr, "launcher link not available: %s\n", opened.error().outermost().c_str());
        return {};
    }
    LaunchLink out;
    out.link = opened->link;
    out.env = {{"CORVANEL_IPC_PIPE", opened->socket_path}, {"CORVANEL_IPC_SECRET", opened->secret}};
    std::shared_ptr<GameLink> replaced;
    {
        std::lock_guard guard(ctx.app.ipc_links_lock);
        auto& slot = ctx.app.ipc_links[id];
        replaced = std::exchange(slot, opened->link);
    }
    return out;  // `replaced` is closed here, outside the lock
}

void close_launch_link(App& app, const std::string& id, const std::shared_ptr<GameLink>& link) {
    if (!link) return;
    std::shared_ptr<GameLink> removed;
    {
        std::lock_guard guard(app.ipc_links_lock);
        auto found = app.ipc_links.find(id);
        if (found != app.ipc_links.end() && found->second == link) {
            removed = std::move(found->second);
            app.ipc_links.erase(found);
        }
    }
}

}  // namespace corvanel
