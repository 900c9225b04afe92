// Bringing an imported instance's mods across: a jar that Modrinth knows by
// its SHA-1 is installed fresh in its project's build for the new Minecraft
// version; any other Fabric jar is copied when its own metadata accepts that
// version and left behind with a reason otherwise; a switched-off jar is never
// looked up and stays switched off.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/modrinth_requests.hpp"
#include "core/instances/instance.hpp"
#include "core/packs/import_helpers.hpp"
#include "core/support/async.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct ModsFolderScan {
    std::map<std::string, fs::path> enabled;  // SHA-1 → jar; of equal bytes the later-listed one
    std::vector<fs::path> switched_off;       // ".jar.disabled", in listing order
};

// Adds `from`'s lines after those of `to`.
void append(ImportResult& to, ImportResult from);

// Appends to `result` and adds the installed files' references to
// `meta.content`; records none of its own. `meta`, `result` and `progress`
// must outlive the wait.
Async<Status> match_mods_with_modrinth(fs::path mods_folder, fs::path instance_dir, ModrinthClient modrinth,
                                       InstanceMeta& meta, ImportResult& result, TaskProgress& progress);

}  // namespace corvanel
