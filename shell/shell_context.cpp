#include "shell/shell_context.hpp"

namespace corvanel {

std::vector<std::string> page_script_sources(const std::vector<std::string>& digests) {
    std::vector<std::string> sources{"'self'"};
    sources.insert(sources.end(), digests.begin(), digests.end());
    return sources;
}

ShellContext build_shell_context() {
    return ShellContext{&shell_config, EmbeddedAssetIndex(embedded_assets()),
                        page_policy(shell_config.csp, page_script_sources(embedded_script_digests())),
                        shell_permissions()};
}

}  // namespace corvanel
