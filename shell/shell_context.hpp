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

// The sources the page's script-src gets: the digests of the embedded scripts
// and 'self', since the web view admits the interface's modules (some loaded by
// dynamic import, which carries no integrity attribute) only by origin.
std::vector<std::string> page_script_sources(const std::vector<std::string>& digests);

ShellContext build_shell_context();

}  // namespace corvanel
