/*
 * Recognises the client's own jars by file name, with one trailing ".disabled" taken off before
 * the comparison.
 */
#include "core/client/files.hpp"

#include "core/support/text.hpp"

namespace corvanel {

bool is_client_file(std::string_view file_name) {
    constexpr std::string_view disabled = ".disabled";
    if (ends_with(file_name, disabled)) file_name.remove_suffix(disabled.size());
    return starts_with(file_name, client_build_prefix) || file_name == "corvanel-bench.jar";
}

}  // namespace corvanel
