/*
 * Decides whether the page may call one of the shell's commands, by finding the command's run of
 * grants in a table sorted by key and accepting the first whose context and window pattern both
 * fit.
 */
#include "shell/permissions.hpp"

#include <algorithm>
#include <string>

namespace corvanel {

std::span<const PermissionGrant> shell_permissions() { return {permission_table, permission_table_size}; }

bool is_shell_command(std::string_view name) { return name.starts_with("plugin:"); }

// Backtracking match of the whole label: "*" tries each split, the empty one included, so "ma*"
// fits "ma" and "main" but not "am".
bool window_label_matches(std::string_view pattern, std::string_view label) {
    if (pattern.empty()) return label.empty();
    if (pattern.front() == '*') {
        for (std::size_t skip = 0; skip <= label.size(); ++skip)
            if (window_label_matches(pattern.substr(1), label.substr(skip))) return true;
        return false;
    }
    return !label.empty() && pattern.front() == label.front() &&
           window_label_matches(pattern.substr(1), label.substr(1));
}

Status check_shell_permission(std::span<const PermissionGrant> table, std::string_view key, const CallOrigin& origin) {
    auto it = std::lower_bound(table.begin(), table.end(), key, [](const PermissionGrant& grant, std::string_view k) {
        return std::string_view(grant.key) < k;
    });
    // Grants sharing a key are adjacent; one that does not fit leaves the rest to be tried.
    for (; it != table.end() && std::string_view(it->key) == key; ++it) {
        bool context_ok = origin.local ? it->context == GrantContext::local : it->context == GrantContext::remote;
        if (context_ok && window_label_matches(it->window, origin.window_label)) return {};
    }
    return fail("Command " + std::string(key) + " not allowed by ACL");
}

}  // namespace corvanel
