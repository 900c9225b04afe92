// The one rule for names that hold login data. Exports, imports and settings
// transfers leave such files and folders behind, so a shared pack or a copied
// folder never carries a player's tokens.
#pragma once

#include <string_view>

namespace corvanel {

// One file or folder name (not a path): "online.json", or a name that holds
// account, token, session, credential, secret or password in any letter case.
bool is_login_data(std::string_view name);

}  // namespace corvanel
