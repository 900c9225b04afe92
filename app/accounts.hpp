// Account work the launcher does on its own, outside any command.
#pragma once

namespace corvanel {

struct App;

// Refreshes the active account's tokens and saves the store. Until sign-in
// lands the store is always empty, so there is never a token to refresh.
void refresh_stored_account_task(App& app);

}  // namespace corvanel
