// What one import source holds, as the interface shows it before an import:
// a pack file, a picked folder or another launcher's instance.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/record.hpp"

namespace corvanel {

// The launchers an import source is found in, and a folder the player picked.
// The code compares these; the label is for the player, and it is what a
// source's "launcher" says. A pack file's source says its pack kind's label.
enum class SourceLauncher { modrinth_app, prism, curseforge, lunar, feather, minecraft, folder };

// "Modrinth App", "Prism", "CurseForge", "Lunar", "Feather", "Minecraft" or "Folder".
std::string_view source_launcher_label(SourceLauncher launcher);

// The launcher whose label `text` is; nothing for any other text (a pack kind's label).
std::optional<SourceLauncher> source_launcher_named(std::string_view text);

struct ImportSource {
    std::string launcher;  // the pack kind's or the launcher's label
    std::string name;
    std::string path;
    std::optional<std::string> minecraft;
    std::optional<std::string> loader;
    std::uint64_t mods = 0;
    std::uint64_t resourcepacks = 0;
    std::uint64_t shaderpacks = 0;
    std::vector<std::string> worlds;  // ascending byte order
    bool has_options = false;
    bool has_servers = false;
    bool has_config = false;
    std::uint64_t schematics = 0;
    std::vector<std::string> notes;  // in the order they were added
    // The folder the counts and options were read in: `path` itself, but for a
    // Lunar profile possibly the global .minecraft. Not part of the record.
    std::filesystem::path game_folder;
    friend bool operator==(const ImportSource&, const ImportSource&) = default;
};

template <>
inline constexpr auto fields<ImportSource> = record_fields(
    "ImportSource", field("launcher", &ImportSource::launcher, required), field("name", &ImportSource::name, required),
    field("path", &ImportSource::path, required), field("minecraft", &ImportSource::minecraft),
    field("loader", &ImportSource::loader), field("mods", &ImportSource::mods, required),
    field("resourcepacks", &ImportSource::resourcepacks, required),
    field("shaderpacks", &ImportSource::shaderpacks, required), field("worlds", &ImportSource::worlds, required),
    field("has_options", &ImportSource::has_options, required),
    field("has_servers", &ImportSource::has_servers, required),
    field("has_config", &ImportSource::has_config, required), field("schematics", &ImportSource::schematics, required),
    field("notes", &ImportSource::notes, required));

// Compact, the fourteen keys in order, null for an absent version.
Result<std::string> write_import_source_json(const ImportSource& source);

// Mods, packs or worlds to bring, or game options: schematics, a server list
// or configs alone are not enough.
bool has_something_to_import(const ImportSource& source);

}  // namespace corvanel
