// A minimal back end until the runtime and the application state land: it
// answers app_info and app_ready, and knows no other command.
#include "app/backend.hpp"

#include "app/setup.hpp"

#include <chrono>
#include <fstream>

#include "core/support/endpoints.hpp"
#include "core/support/files.hpp"
#include "core/support/paths.hpp"

namespace corvanel {

struct Backend {
    Shell* shell = nullptr;
    std::shared_ptr<App> app;
    fs::path data_dir;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

Result<std::shared_ptr<Backend>> start_backend(Shell& shell) {
    auto backend = std::make_shared<Backend>();
    backend->shell = &shell;
    backend->app = TRY(setup_app(shell));
    backend->data_dir = backend->app->data_dir;
    return backend;
}

bool dispatch_command(Backend& backend, std::string_view name, const Json& /*args*/, ReplyFn reply) {
    if (name == "app_info") {
        reply(Json{{"version", launcher_version()},
                   {"data_dir", backend.data_dir.string()},
                   {"client_versions", Json::array()}});
        return true;
    }
    if (name == "app_ready") {
        auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - backend.started)
                .count();
        std::ofstream(backend.data_dir / "startup.log", std::ios::app) << "ui_ready_ms=" << ms << "\n";
        reply(Json(nullptr));
        return true;
    }
    return false;
}

void stop_backend(Backend&) {}

}  // namespace corvanel
