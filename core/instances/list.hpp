// Where instances live: the folder rule that keeps ids inside the instances
// folder, new ids made from display names, and the list of all instances.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/instances/instance.hpp"
#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr const char* refused_instance_folder = ".not-an-instance";

// The instance's folder; an id that is not one plain path component (empty,
// ".", "..", a slash, colon, backslash or NUL) names ".not-an-instance".
fs::path instance_dir(const fs::path& data_dir, std::string_view id);

// The display name as lower-case letters, digits and single hyphens; "instance" when nothing is left.
std::string instance_slug(std::string_view name);

struct NewInstanceFolder {
    std::string id;
    fs::path dir;
};

// Takes the first free id by creating its folder exclusively, so two callers
// with one name never share a folder. The folder is the caller's to fill and,
// on failure, to remove.
Result<NewInstanceFolder> create_instance_folder(const fs::path& data_dir, std::string_view name);

// An import fills its reserved folder under a mark naming its process
// (".importing.<pid>"), taken off once the import has finished: a folder still
// marked by a process that is gone is the leftover of a killed import.
Status mark_import_started(const fs::path& instance_dir);
Status mark_import_finished(const fs::path& instance_dir);
enum class ImportMark { none, running, abandoned };
ImportMark import_mark(const fs::path& instance_dir);

// Removes every instance folder that a killed import left behind (see
// mark_import_started), whatever it holds.
void remove_abandoned_import_folders(const fs::path& data_dir);

// Every folder whose corvanel.json loads, most recently played (else created) first.
std::vector<InstanceMeta> scan_instances(const fs::path& data_dir);

// A path given by the interface must not hold NUL: the system would cut it there.
Status check_path_argument(std::string_view path);

}  // namespace corvanel
