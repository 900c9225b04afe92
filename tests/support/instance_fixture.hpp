// Instances for tests: a record with the usual versions, saved in its folder.
#pragma once

#include <filesystem>
#include <string>

#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"

namespace corvanel::testing {

// Minecraft "1.21.4", Fabric Loader "0.16.9", preset "blank"; the name is the id
// unless one is given.
InstanceMeta sample_meta(const std::string& id, const std::string& name = {});

// Saves `meta` in its folder of `data_dir` (made when missing) and returns the folder.
std::filesystem::path save_instance(const std::filesystem::path& data_dir, const InstanceMeta& meta);

}  // namespace corvanel::testing
