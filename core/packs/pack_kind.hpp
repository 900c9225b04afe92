// Which kind of pack a ZIP archive is, and where the game folder lies inside
// it, from the archive's entry names (every "\" already turned into "/").
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/zip_reader.hpp"

namespace corvanel {

// The kinds of pack file an import tells apart. The code compares these; the
// label is for the player, and it is what an import source's "launcher" says.
enum class PackFormat { modrinth, lunar, corvanel, curseforge, prism, game_folder };

// "Modrinth pack", "Lunar pack", "Corvanel pack", "CurseForge pack",
// "Prism instance" or "Game folder".
std::string_view pack_format_label(PackFormat format);

struct PackKind {
    std::string prefix;  // the game folder inside the archive: empty or ending in "/"
    PackFormat format = PackFormat::game_folder;
    friend bool operator==(const PackKind&, const PackKind&) = default;
};

// Reads an entry's text for the rules that look inside "metadata.json" and
// "manifest.json"; nothing when it cannot be read.
using ZipTextReader = std::function<std::optional<std::string>(const std::string& name)>;

// The first rule that applies, in a fixed order (Modrinth, Lunar, own pack,
// CurseForge, Prism, game folder). Never fails. A prefix never holds an empty,
// "." or ".." component nor starts with "/": the import joins it to a folder.
PackKind detect_pack_kind(const ZipTextReader& read_text, const std::vector<std::string>& names);
PackKind detect_pack_kind(const ZipArchive& archive, const std::vector<std::string>& names);

// Entries directly inside prefix + folder + "/" whose file name passes `keep`.
std::uint64_t count_zip_folder_files(const std::vector<std::string>& names, std::string_view prefix,
                                     std::string_view folder, const std::function<bool(std::string_view)>& keep);

bool is_mod_jar_name(std::string_view name);      // ".jar" or ".jar.disabled"
bool is_any_name(std::string_view name);          // every resource pack
bool is_shader_pack_name(std::string_view name);  // not a ".txt" settings file

// prefix + "saves/" + W + "/level.dat" gives W, when W holds no "/".
std::optional<std::string> zip_world_name(std::string_view prefix, std::string_view name);

// `folder` / `entry` / "level.dat" is a regular file, links followed.
bool has_level_dat(const fs::path& folder, const fs::path& entry);

// An existing folder (links followed) whose last name starts with "fabric-".
bool is_fabric_folder(const fs::path& path);

}  // namespace corvanel
