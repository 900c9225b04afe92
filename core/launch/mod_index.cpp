#include "core/launch/mod_index.hpp"

#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/archive/zip_reader.hpp"
#include "core/support/files.hpp"
#include "core/support/json_node.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// What a fabric.mod.json says about the mod; loose on purpose: a key of
// another type is as good as absent.
struct ModJson {
    std::optional<std::string> id;
    std::optional<std::string> name;
    std::vector<std::string> jars;
};

std::optional<ModJson> read_mod_json(const ZipArchive& archive) {
    // Read as the loader reads it, so a mod the game runs is named.
    auto root = read_fabric_mod_json(archive);
    if (!root) return std::nullopt;
    ModJson mod;
    mod.id = json_string_member(*root, "id");
    mod.name = json_string_member(*root, "name");
    if (const JsonNode* jars = json_member(*root, "jars"); jars && jars->kind == JsonNode::Kind::array) {
        for (const JsonNode& jar : jars->items) {
            if (jar.kind != JsonNode::Kind::object) continue;
            if (auto file = json_string_member(jar, "file")) mod.jars.push_back(std::move(*file));
        }
    }
    return mod;
}

ModIndexEntry entry_of(const ModJson& mod, const std::string& file) {
    return ModIndexEntry{mod.name ? *mod.name : *mod.id, file};
}

// A pipe or device named like a jar would block the read; only regular files
// (through links) are opened.
bool is_regular_jar(const fs::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

void add_nested(ModIndex& index, const ZipArchive& outer, const std::string& member_name, const std::string& file) {
    auto bytes = read_zip_entry(outer, member_name, nested_jar_limit);
    if (!bytes) return;
    auto nested = open_zip_bytes(std::move(*bytes), "not a jar");
    if (!nested) return;
    auto mod = read_mod_json(*nested);
    if (!mod || !mod->id) return;
    index.try_emplace(*mod->id, entry_of(*mod, file));
}

}  // namespace

ModIndex build_mod_index(const fs::path& mods_dir) {
    ModIndex index;
    auto entries = list_dir(mods_dir);
    if (!entries) return index;
    for (const fs::directory_entry& entry : *entries) {
        std::string file = to_valid_utf8(entry.path().filename().native());
        if (!ends_with(file, ".jar") || !is_regular_jar(entry.path())) continue;
        auto archive = open_zip_file(entry.path(), "not a jar");
        if (!archive) continue;
        auto mod = read_mod_json(*archive);
        if (!mod) continue;
        // A top-level declaration replaces whatever was there; a nested one
        // only fills a gap, so top-level jars win in any listing order.
        if (mod->id) index.insert_or_assign(*mod->id, entry_of(*mod, file));
        for (const std::string& name : mod->jars) add_nested(index, *archive, name, file);
    }
    return index;
}

}  // namespace corvanel
