// Installing a Modrinth datapack into one world of an instance: the chosen
// version or the instance's best build, its main file downloaded (https,
// size and digest checked) into the world's "datapacks" folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/content/modrinth_requests.hpp"
#include "core/support/async.hpp"
#include "core/support/json_node.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// A world name as the interface sends it: not empty, not "..", no "/", ":" or "\".
bool is_world_name(std::string_view name);

struct DatapackInstall {
    std::string instance_id;
    std::string minecraft;
    std::string project_id;
    std::optional<std::string> version_id;
    fs::path world_dir;  // <instance>/saves/<world>
    std::string world;
};

// The task body: {"datapack", "instance_id", "world"} on success.
Async<Result<Json>> install_datapack_task(TaskProgressPtr progress, ModrinthClient modrinth, DatapackInstall install);

}  // namespace corvanel
