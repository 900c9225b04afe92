#include "shell/shell_context.hpp"

namespace corvanel {

namespace {

// The sources the page's script-src gets: the digests of the embedded scripts
// and 'self', since the web view admits the interface's modules (some loaded by
// dynamic import, which carries no integrity attribute) only by origin.
std::vector<std::string> page_script_sources(const std::vector<std::string>& digests) {
    std::vector<std::string> sources{"'self'"};
    sources.insert(sources.end(), digests.begin(), digests.end());
    return sources;
}

}  // namespace

ShellContext build_shell_context() {
    return ShellContext{&shell_config, EmbeddedAssetIndex(embedded_assets()),
                        page_policy(shell_config.csp, page_script_sources(embedded_script_digests())),
                        shell_permissions()};
}

}  // namespace corvanel
