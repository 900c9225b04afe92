// What a pack file holds, read from its list of entries and a few small
// description files; nothing is unpacked or written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/archive/zip_reader.hpp"
#include "core/packs/import_source.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

inline constexpr std::string_view not_a_pack_file = "This is not a pack file (.mrpack, .zip or .corvanelpack)";
inline constexpr std::string_view empty_game_folder_zip =
    "Nothing to import in this zip: no mods, packs, worlds or options.txt.";

struct InspectFileOptions {
    std::string curseforge_web_host;            // named in the note on CurseForge-only downloads
    std::uint64_t text_limit = zip_text_limit;  // description files above this count as unreadable
};

// The pack file at `path` (the text the interface sent) as one import source.
Result<ImportSource> inspect_file(const std::string& path, const InspectFileOptions& options);

// The version of the first component with that uid in an `mmc-pack.json`'s list.
std::optional<std::string> mmc_component_version(const Json& components, std::string_view uid);

// The value of the first "name=" line of an `instance.cfg`.
std::optional<std::string> instance_cfg_name(std::string_view text);

}  // namespace corvanel
