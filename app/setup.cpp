#include "app/setup.hpp"

#include "core/support/files.hpp"
#include "core/support/paths.hpp"

namespace corvanel {

Result<std::shared_ptr<App>> setup_app(Shell& /*shell*/) {
    auto app = std::make_shared<App>();
    app->data_dir = launcher_data_dir();
    TRY(create_dirs(app->data_dir));
    app->http_client = TRY(build_http_client());
    return app;
}

}  // namespace corvanel
