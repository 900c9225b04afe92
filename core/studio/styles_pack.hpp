// The styles pack: every choice of studio.json rendered into one resource pack,
// "Corvanel Styles.zip" in an instance's resourcepacks folder, and switched on
// in that instance's options.txt.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/studio/source.hpp"
#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr std::string_view styles_pack_name = "Corvanel Styles.zip";
// How options.txt names the pack in its pack lists.
inline constexpr std::string_view styles_pack_entry = "file/Corvanel Styles.zip";

// The pack's fixed pack.mcmeta, 192 bytes.
extern const std::string_view styles_pack_mcmeta;

// The archive's bytes: pack.mcmeta, then every file of every choice in path
// order. Table slots go first and "tex:" picks after them, so a texture picked
// on its own wins over the same texture of a slot. Ids that name nothing are
// passed over.
Result<std::string> write_styles_pack(const fs::path& data_dir, const StudioChoices& choices,
                                      const std::optional<std::string>& minecraft);

struct PackListOption {
    std::size_t line = 0;
    std::vector<std::string> entries;
};

// The first line that starts with `key` and ":", its value read as a JSON
// list of strings; nothing when no line starts so.
Result<std::optional<PackListOption>> find_pack_list_option(std::string_view key,
                                                            const std::vector<std::string>& lines);

// Builds the pack for the instance's own Minecraft version, replaces the old
// one and switches it on. options.txt is changed only when it could be read
// whole; a missing one is made.
Status apply_studio_styles(const fs::path& data_dir, const fs::path& instance_dir, const StudioChoices& choices);

}  // namespace corvanel
