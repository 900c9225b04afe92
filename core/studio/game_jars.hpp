// The game jars the Studio starts from: the client jars of the installed
// versions, newest first, and the five crystal pictures the brand cache keeps.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr std::string_view no_game_jar =
    "Play any Minecraft version once first: the Studio starts from its textures.";

// versions/<id>/<id>.jar of every version folder, by modification time, newest
// first; equal times keep the listing order.
std::vector<fs::path> list_game_jars(const fs::path& data_dir);

// The jar of `version` when it is one plain folder name holding that jar as a
// regular file, else the newest jar of any version.
Result<fs::path> find_game_jar(const fs::path& data_dir, const std::optional<std::string>& version);

// Brand name → PNG data URL, for the cached files that can be read. Fills the
// cache once from the newest jar that has all five pictures.
std::map<std::string, std::string> extract_brand_textures(const fs::path& data_dir);

}  // namespace corvanel
