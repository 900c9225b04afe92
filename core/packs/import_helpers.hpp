// The file work of an import beside unpacking the pack (core/archive/unpack):
// reading a mod jar's Fabric metadata, copying a folder without login data,
// naming a CurseForge pack's CurseForge-only mods and the fresh record an
// imported instance starts from. Each works on the paths it is handed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/instances/instance.hpp"
#include "core/instances/spec.hpp"
#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// What one import did, for the player.
struct ImportResult {
    std::string instance_id;
    std::vector<std::string> downloaded;                       // titles installed fresh from Modrinth
    std::vector<std::string> copied_mods;                      // mods copied as they were
    std::vector<std::string> copied;                           // one line per other thing that came across
    std::vector<std::pair<std::string, std::string>> skipped;  // name, reason
    std::vector<std::string> notes;
    friend bool operator==(const ImportResult&, const ImportResult&) = default;
};

// Keys in byte order; each skipped pair as a two-text array.
Json import_result_to_json(const ImportResult& result);

inline constexpr std::string_view login_data_reason = "Looks like login data; never copied";

inline constexpr std::uint64_t modlist_html_limit = 16u << 20;

// Copies the folder tree, leaving out (and listing in `result.skipped`) every
// file or folder whose name is login data, and passing over links and special
// files. The number of regular files written, or the first failure.
Result<std::uint64_t> copy_tree_skipping_login_data(const fs::path& source, const fs::path& destination,
                                                    ImportResult& result);

// The link texts of the pack's "modlist.html", else "CurseForge mod 1" … up to `count`.
std::vector<std::string> curseforge_mod_names(const fs::path& pack_root, std::uint64_t count);

// The record an imported instance starts from; the name trimmed.
InstanceMeta new_instance_meta(std::string id, std::string_view name, const InstanceSpec& spec, std::string preset,
                               std::uint32_t memory_mb, std::optional<fs::path> java_override,
                               std::uint64_t created_ms);

}  // namespace corvanel
