// Game folders of other launchers on this machine, and folders the player
// picks, summed up as import sources. Only reads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/packs/import_source.hpp"
#include "core/support/error.hpp"
#include "core/support/paths.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr std::string_view pick_a_folder = "Pick a folder.";
inline constexpr std::string_view nothing_in_folder =
    "No mods, packs, worlds or options.txt in this folder. Pick the launcher's game folder (the one with mods and "
    "saves inside).";

struct LogVersions {
    std::string minecraft;
    std::optional<std::string> loader;
    friend bool operator==(const LogVersions&, const LogVersions&) = default;
};

// Every other launcher's instance worth offering, in a fixed order of
// launchers. Never fails: what cannot be read is left out.
std::vector<ImportSource> find_import_sources(const EnvLookup& env = process_env);

// A folder the player picked.
Result<ImportSource> inspect_import(const fs::path& folder, const EnvLookup& env = process_env);

// From the "Loading Minecraft " line of the folder's logs.
std::optional<LogVersions> detect_versions_from_logs(const fs::path& folder);

// "1.21.8-fabric" → "1.21.8"; nothing for names that do not start with a version.
std::optional<std::string> version_from_name(std::string_view name);

std::uint64_t count_mod_jars(const fs::path& folder);
// Non-folder entries of the whole tree; linked folders count as one entry and
// are not entered, so a link cycle ends.
std::uint64_t count_files_recursive(const fs::path& folder);

struct LunarFolders {
    fs::path mods;
    fs::path game;
    std::optional<std::string> version_hint;  // from a "fabric-<version>" mods folder
};
LunarFolders lunar_profile_folders(const fs::path& profile, const EnvLookup& env = process_env);

}  // namespace corvanel
