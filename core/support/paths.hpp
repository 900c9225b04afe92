// Where the launcher keeps its data and where the game's default folder is.
// Environment lookups are injectable so tests can give a table instead of
// changing the process environment.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// getenv, as a lookup.
std::optional<std::string> process_env(const char* name);

// One plain path component, safe to join to a folder: not empty, ".", "..",
// and no "/", "\", ":" or NUL (a name another system would read as a path
// stays out too).
bool is_plain_name(std::string_view name);

// A file name from a reply or an argument, before it names a file in a folder:
// "bad file name: " + name unless it is a plain name.
Status check_file_name(std::string_view name);

fs::path launcher_data_dir(const EnvLookup& env = process_env);
std::optional<fs::path> user_data_base_dir(const EnvLookup& env = process_env);
std::optional<fs::path> default_minecraft_dir(const EnvLookup& env = process_env);

}  // namespace corvanel
