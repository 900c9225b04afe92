// Which of the shell's own commands ("plugin:<plugin>|<command>") the page may
// call. The table is resolved at build time from the main window's grant; at run
// time a call is only looked up in it.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

enum class GrantContext {
    local,   // pages served from the app origin
    remote,  // pages loaded from any other address
};

struct PermissionGrant {
    const char* key;  // "plugin:window|set_theme"; the table is sorted by key
    GrantContext context;
    const char* window;  // a window-label pattern; "*" matches any run of characters
};

extern const PermissionGrant permission_table[];
extern const std::size_t permission_table_size;

std::span<const PermissionGrant> shell_permissions();

// Where a call came from: whether its page was served from the app origin, and
// the label of the calling window.
struct CallOrigin {
    bool local = false;
    std::string_view window_label;
};

// Keys of this form are the shell's; every other name is a launcher command.
bool is_shell_command(std::string_view name);

bool window_label_matches(std::string_view pattern, std::string_view label);

// Succeeds when a grant in `table` admits the call; otherwise fails with
// "Command <key> not allowed by ACL".
Status check_shell_permission(std::span<const PermissionGrant> table, std::string_view key, const CallOrigin& origin);

}  // namespace corvanel
