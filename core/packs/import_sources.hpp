// Other launchers' game folders on this machine (Modrinth App, Prism,
// CurseForge, Lunar, Feather and the game's own .minecraft), each summed up as
// an ImportSource: what it holds and whether it has options to offer. Only
// reads: folder listings, metadata and small description files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/json_node.hpp"
#include "core/support/paths.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct ImportSource {
    std::string launcher;  // "Modrinth App", "Prism", "CurseForge", "Lunar", "Feather", "Minecraft", "Folder"
    std::string name;
    std::string path;  // the folder the import reads
    std::optional<std::string> minecraft;
    std::optional<std::string> loader;
    std::uint64_t mods = 0;
    std::uint64_t resourcepacks = 0;
    std::uint64_t shaderpacks = 0;
    std::vector<std::string> worlds;  // sorted
    bool has_options = false;
    bool has_servers = false;
    bool has_config = false;
    std::uint64_t schematics = 0;
    std::vector<std::string> notes;
};

// Mods, packs, worlds or options: enough to be worth importing.
bool is_non_empty(const ImportSource& source);

// The scan, in launcher order; folders that cannot be read are left out. Never fails.
std::vector<ImportSource> find_import_sources(const EnvLookup& env = process_env);

ImportSource summarize_game_folder(std::string launcher, std::string name, const fs::path& folder,
                                   std::optional<std::string> minecraft, std::optional<std::string> loader,
                                   std::vector<std::string> notes);

struct LogVersions {
    std::string minecraft;
    std::optional<std::string> loader;
};
// From the first "Loading Minecraft " line of the folder's logs.
std::optional<LogVersions> detect_versions_from_logs(const fs::path& folder);

// "1.21.8-fabric" → "1.21.8"; nothing for names that start with no version.
std::optional<std::string> version_from_name(std::string_view name);

std::uint64_t count_mod_jars(const fs::path& folder);
// Every non-folder entry of the tree; a linked folder is one entry, and the
// walk stops 64 levels down, so a link cycle cannot make it endless.
std::uint64_t count_files_recursive(const fs::path& folder);
std::vector<std::string> world_names(const fs::path& saves);

struct LunarFolders {
    fs::path mods;
    fs::path game;
    std::optional<std::string> version;
};
LunarFolders lunar_profile_folders(const fs::path& profile, const EnvLookup& env = process_env);

// The version of the component with that uid in an mmc-pack.json's list.
std::optional<std::string> mmc_component_version(const nlohmann::json& components, std::string_view uid);

template <>
inline constexpr auto fields<ImportSource> = record_fields(
    "ImportSource", field("launcher", &ImportSource::launcher, required), field("name", &ImportSource::name, required),
    field("path", &ImportSource::path, required), field("minecraft", &ImportSource::minecraft),
    field("loader", &ImportSource::loader), field("mods", &ImportSource::mods),
    field("resourcepacks", &ImportSource::resourcepacks), field("shaderpacks", &ImportSource::shaderpacks),
    field("worlds", &ImportSource::worlds), field("has_options", &ImportSource::has_options),
    field("has_servers", &ImportSource::has_servers), field("has_config", &ImportSource::has_config),
    field("schematics", &ImportSource::schematics), field("notes", &ImportSource::notes));

}  // namespace corvanel
