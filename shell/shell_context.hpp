// Everything the shell derives from its constant configuration before the
// window exists: the keyed asset table, the page's policy header and the
// permission table. Built once, on the start-up thread.
#pragma once

#include <span>
#include <string>

#include "shell/asset_table.hpp"
#include "shell/permissions.hpp"
#include "shell/shell_config.hpp"

namespace corvanel {

struct ShellContext {
    const ShellConfig* config = nullptr;
    EmbeddedAssetIndex assets;
    std::string page_policy;  // sent with every HTML file of the app origin
    std::span<const PermissionGrant> permissions;
};

ShellContext build_shell_context();

}  // namespace corvanel
