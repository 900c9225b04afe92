// The setup hook: builds the App state at start-up.
#pragma once

#include <memory>

#include "app/shell.hpp"
#include "app/state.hpp"
#include "core/support/error.hpp"

namespace corvanel {

// Fails only when the data folder cannot be made or the HTTP client cannot be built.
Result<std::shared_ptr<App>> setup_app(Shell& shell);

}  // namespace corvanel
