#include "app/accounts.hpp"

namespace corvanel {

void refresh_stored_account_task(App& /*app*/) {}

}  // namespace corvanel
