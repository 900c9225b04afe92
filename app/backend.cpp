// The back end as the shell drives it: the runtime, the App state and the dispatcher.
#include "app/backend.hpp"

#include <chrono>
#include <fstream>

#include "app/dispatch.hpp"
#include "app/instant.hpp"
#include "app/runtime.hpp"
#include "app/setup.hpp"
#include "core/support/endpoints.hpp"

namespace corvanel {

struct Backend {
    Shell* shell = nullptr;
    std::shared_ptr<App> app;
    std::unique_ptr<Runtime> runtime;
};

namespace {

const auto program_start = std::chrono::steady_clock::now();

// Until the application module lands: the two commands the window needs to start.
Result<Json> app_info(CommandContext& ctx) {
    return Json{
        {"version", launcher_version()}, {"data_dir", ctx.app.data_dir.string()}, {"client_versions", Json::array()}};
}

Result<Json> app_ready(CommandContext& ctx) {
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - program_start).count();
    std::ofstream(ctx.app.data_dir / "startup.log", std::ios::app) << "ui_ready_ms=" << ms << "\n";
    return Json(nullptr);
}

const CommandSpec stub_app_command_list[] = {
    {"app_info", Group::main, args(), bind(app_info)},
    {"app_ready", Group::main, args(), bind(app_ready)},
};

}  // namespace

CommandTable stub_app_commands() { return stub_app_command_list; }

Result<std::shared_ptr<Backend>> start_backend(Shell& shell) {
    auto backend = std::make_shared<Backend>();
    backend->shell = &shell;
    backend->runtime = std::make_unique<Runtime>();
    backend->app = TRY(setup_app(shell));
    return backend;
}

bool dispatch_command(Backend& backend, std::string_view name, const Json& args, ReplyFn reply) {
    CommandContext ctx{*backend.app, *backend.shell, *backend.runtime};
    return dispatch(ctx, name, args, std::move(reply));
}

void stop_backend(Backend& backend) {
    if (backend.app) stop_warm_game(*backend.app);
}

}  // namespace corvanel
