// The back end as the shell drives it: the runtime, the App state and the dispatcher.
#include "app/backend.hpp"

#include <utility>

#include "app/dispatch.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"

namespace corvanel {

struct Backend {
    Shell* shell = nullptr;
    std::shared_ptr<App> app;
    std::unique_ptr<Runtime> runtime;

    // Requests and downloads still in flight end (cancelled) while the
    // executors their callers resume on are still there; then the runtime
    // stops, and the coroutines waiting for a lock go while the App and the
    // runtime they hold are both still there.
    ~Backend() {
        if (app && app->http_client) app->http_client->shut_down();
        if (runtime) runtime->stop();
        if (app) drop_lock_waiters(*app);
    }
};

Result<std::shared_ptr<Backend>> start_backend(Shell& shell) {
    auto backend = std::make_shared<Backend>();
    backend->shell = &shell;
    backend->runtime = std::make_unique<Runtime>();
    backend->app = TRY(setup_app(shell, *backend->runtime));
    return backend;
}

bool dispatch_command(Backend& backend, std::string_view name, const Json& args, ReplyFn reply) {
    CommandContext ctx{*backend.app, *backend.shell, *backend.runtime};
    return dispatch(ctx, name, args, std::move(reply));
}

Error unknown_command_error(std::string_view name) {
    return Error(command_not_found_text(name), ErrorKind::unknown_command);
}

std::optional<RestartPlan> stop_backend(Backend& backend) {
    if (!backend.app) return std::nullopt;
    on_app_exit(*backend.app);
    std::lock_guard lock(backend.app->restart_lock);
    return std::exchange(backend.app->restart_after_exit, std::nullopt);
}

}  // namespace corvanel
