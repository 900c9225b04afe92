// Putting dropped or picked files into an instance where the game looks for
// them: Fabric mods into mods, resource and shader packs into their folders,
// world folders into saves. Each path is copied under its own name or refused
// with one sentence for the player; nothing is overwritten or unpacked.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/json_node.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct AddedFile {
    std::string file;  // the path's last component
    bool ok = false;
    std::string kind;  // "mod", "resourcepack", "shader", "world"; empty when refused
    std::string message;
};

// One result per path, in order; never fails as a whole.
std::vector<AddedFile> add_instance_files(const fs::path& instance_dir, std::string_view minecraft,
                                          const std::vector<std::string>& paths);

// The Minecraft predicate of a parsed fabric.mod.json; a list joined by " or ".
std::optional<std::string> minecraft_dependency(const nlohmann::json& fabric_mod);

template <>
inline constexpr auto fields<AddedFile> = record_fields("AddedFile", field("file", &AddedFile::file, required),
                                                        field("ok", &AddedFile::ok, required),
                                                        field("kind", &AddedFile::kind, required),
                                                        field("message", &AddedFile::message, required));

}  // namespace corvanel
