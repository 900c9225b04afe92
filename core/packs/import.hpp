// Importing another launcher's game folder or a pack file as a new instance:
// the game files for the chosen version, the mods through Modrinth, then the
// packs, settings, worlds, schematics and screenshots without login data.
// The source is only read; an import that fails before its record is saved
// leaves no instance and no unpacked copy behind.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/unpack_limits.hpp"
#include "core/instances/spec.hpp"
#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/packs/import_helpers.hpp"
#include "core/support/async.hpp"
#include "core/support/progress.hpp"
#include "core/support/record.hpp"
#include "core/support/system.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct ImportOptions {
    std::string name;
    std::string minecraft;
    bool mods = false;
    bool resourcepacks = false;
    bool shaderpacks = false;
    bool config = false;
    bool options = false;
    bool servers = false;
    std::vector<std::string> worlds;  // folder names inside "saves", in the order to copy
    bool screenshots = false;
    bool schematics = false;
    std::uint32_t memory_mb = 4096;
    friend bool operator==(const ImportOptions&, const ImportOptions&) = default;
};

template <>
inline constexpr auto fields<ImportOptions> = record_fields(
    "ImportOptions", field("name", &ImportOptions::name, required),
    field("minecraft", &ImportOptions::minecraft, required), field("mods", &ImportOptions::mods, required),
    field("resourcepacks", &ImportOptions::resourcepacks, required),
    field("shaderpacks", &ImportOptions::shaderpacks, required), field("config", &ImportOptions::config, required),
    field("options", &ImportOptions::options, required), field("servers", &ImportOptions::servers, required),
    field("worlds", &ImportOptions::worlds), field("screenshots", &ImportOptions::screenshots, required),
    field("schematics", &ImportOptions::schematics), field("memory_mb", &ImportOptions::memory_mb, required));

inline constexpr std::string_view folder_does_not_exist = "That folder does not exist.";

// Lays down the game files of a new instance for a Minecraft version (with
// the first stable Fabric Loader) and returns its specification. `progress`
// outlives the wait.
using GameInstaller =
    std::function<Async<Result<InstanceSpec>>(fs::path instance_dir, std::string minecraft, TaskProgress& progress)>;

struct ImportContext {
    HttpClientPtr client;
    Endpoints endpoints;
    fs::path data_dir;
    WallClock clock = now_ms;
    GameInstaller install_game;  // empty: the real installation through `client`
    UnpackLimits unpack_limits;
};

// The task body: unpacks a pack file into the cache first, and ends with
// {"import": the result, "instance_id": its id}.
Async<Result<Json>> import_instance_task(ImportContext context, std::string from, std::string launcher,
                                         ImportOptions options, TaskProgressPtr progress);

// Removes what imports of runs that were killed left: their unpacked packs in
// the cache and the instance folders they had reserved. What a running process
// made stays.
void remove_abandoned_imports(const fs::path& data_dir);

}  // namespace corvanel
