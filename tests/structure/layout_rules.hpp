// The folder order docs/architecture.md writes down, held against a tree:
// which folder may include which, that core/ and app/ never reach up a layer
// or into GTK, that only the dispatcher (and tests) include app/commands/,
// and that every core/ and app/ folder is named in that document and in the
// README's layout table.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace corvanel::structure {

// Every place `root` (a checkout: docs/, README.md, core/, app/ …) breaks the
// rules, as "file:line: what", files in path order. Empty when it keeps them.
std::vector<std::string> check_tree(const std::filesystem::path& root);

}  // namespace corvanel::structure
