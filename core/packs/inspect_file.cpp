/*
 * Sums up a pack file as an import source from its entry names and its description file.
 * inspect_file opens the zip, has the pack kind and the prefix of its game files worked out, and
 * counts mods, packs and worlds by name. The add function for that kind then fills in name,
 * versions and notes, and for a Modrinth pack raises the counts too, so it has to run after them.
 * A missing or broken description does not make the inspection fail; the fields it would have
 * given keep their earlier values.
 */
#include "core/packs/inspect_file.hpp"

#include <algorithm>

#include "core/packs/pack_kind.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

// A description file as JSON; null when it is missing, too large or broken.
Json read_zip_json(const ZipArchive& archive, const std::string& name, std::uint64_t limit) {
    auto text = read_zip_text(archive, name, limit);
    if (!text) return nullptr;
    auto node = parse_json_strict(*text);
    return node ? json_from_node(*node) : Json(nullptr);
}

// Gives nothing for a value that is not an object, a missing key or a value that is not text, so
// the add functions can ask a null description without checking it first.
std::optional<std::string> string_at(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(key));
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Falls back to a shared null, so lookups can be chained through levels that may be missing.
// Otherwise the reference points into `object`, which must outlive it: do not pass a temporary.
const Json& member(const Json& object, std::string_view key) {
    static const Json none;
    if (!object.is_object()) return none;
    auto it = object.find(std::string(key));
    return it == object.end() ? none : *it;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
    // The search goes on behind the inserted text, so a replacement that contains `from` is not
    // replaced again. `from` must not be empty, or the loop would not end.
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

std::string with_count(std::string_view pattern, std::uint64_t count) {
    return replace_all(std::string(pattern), "{}", std::to_string(count));
}

std::uint64_t count_names(const std::vector<std::string>& names, std::string_view prefix, std::string_view suffix) {
    return static_cast<std::uint64_t>(std::count_if(names.begin(), names.end(), [&](const std::string& name) {
        return starts_with(name, prefix) && ends_with(name, suffix);
    }));
}

void add_modrinth(ImportSource& source, const Json& index) {
    if (auto name = string_at(index, "name")) source.name = *name;
    const Json& dependencies = member(index, "dependencies");
    source.minecraft = string_at(dependencies, "minecraft");
    source.loader = string_at(dependencies, "fabric-loader");
    if (const Json& files = member(index, "files"); files.is_array()) {
        for (const Json& file : files) {
            // The index's files are downloaded on install, beside the overrides.
            auto path = string_at(file, "path");
            if (!path) continue;
            // Comes on top of the jars already counted in the zip: 40 listed paths and 2 packed
            // jars give 42.
            if (starts_with(*path, "mods/")) ++source.mods;
            if (starts_with(*path, "resourcepacks/")) ++source.resourcepacks;
            if (starts_with(*path, "shaderpacks/") && is_shader_pack_name(*path)) ++source.shaderpacks;
        }
    }
    // Also added when the index could not be read, as no loader is known then either.
    if (!source.loader) source.notes.push_back("This modpack is not for Fabric; its mods will not run here.");
}

void add_lunar(ImportSource& source, const Json& metadata, const std::vector<std::string>& names) {
    if (auto name = string_at(metadata, "name")) source.name = *name;
    source.minecraft = string_at(metadata, "gameVersion");
    const Json& loaders = member(metadata, "loaders");
    bool fabric = loaders.is_array() && std::any_of(loaders.begin(), loaders.end(),
                                                    [](const Json& l) { return l.is_string() && l == "fabric"; });
    // Metadata that could not be read has no loader list and gets this note too. For a Fabric
    // profile the note is simply absent; `loader` stays empty either way.
    if (!fabric)
        source.notes.push_back(
            "This Lunar profile does not use Fabric, so its mods are skipped. Packs and shaders still come across.");
    if (auto off = count_names(names, "overrides/mods/", ".jar.disabled"); off > 0)
        source.notes.push_back(
            with_count("{} of its mods are switched off in Lunar; they come across switched off.", off));
    if (auto unpacked = count_names(names, "overrides/mods/dependencies/", ".jar"); unpacked > 0)
        source.notes.push_back(
            with_count("{} library files Lunar unpacked from inside its mods (mods/dependencies) are "
                       "left out: Fabric loads them from the mods themselves.",
                       unpacked));
    source.notes.push_back(
        "Lunar's built-in mods and Lunar's own settings stay in Lunar. Worlds and options.txt are in your .minecraft "
        "folder: bring them with From other launchers.");
}

void add_own_pack(ImportSource& source, const Json& pack) {
    if (auto name = string_at(pack, "name")) source.name = *name;
    source.minecraft = string_at(pack, "minecraft");
    source.loader = string_at(pack, "fabric_loader");
}

void add_curseforge(ImportSource& source, const Json& manifest, std::string_view web_host) {
    if (auto name = string_at(manifest, "name")) source.name = *name;
    const Json& minecraft = member(manifest, "minecraft");
    source.minecraft = string_at(minecraft, "version");
    std::string loader_id;
    // Only the first loader in the list is looked at. An empty list, or a first entry without a
    // text id, leaves `loader_id` empty, which gives neither a version nor a note.
    if (const Json& loaders = member(minecraft, "modLoaders"); loaders.is_array() && !loaders.empty())
        loader_id = string_at(loaders.front(), "id").value_or("");
    if (starts_with(loader_id, "fabric-")) {
        // "fabric-0.16.14" gives "0.16.14".
        source.loader = loader_id.substr(7);
    } else if (!loader_id.empty()) {
        source.notes.push_back(
            replace_all("This modpack uses {}; its mods do not run on Fabric and are skipped. Packs, "
                        "worlds and settings still come across.",
                        "{}", loader_id));
    }
    // These files are not in the zip, so they appear in a note and are not added to `mods`, which
    // for this kind holds the jars found by entry name.
    if (const Json& files = member(manifest, "files"); files.is_array() && !files.empty()) {
        source.notes.push_back(with_count("{} mods in this pack are CurseForge downloads. CurseForge only lets apps it "
                                          "approves download them, so they are listed after the import for you to add "
                                          "from ",
                                          files.size()) +
                               std::string(web_host) + " or Browse.");
    }
}

void add_prism(ImportSource& source, const ZipArchive& archive, const std::string& prefix, std::uint64_t limit) {
    // The instance's own files lie one level above its game folder, so the last folder is cut from
    // the prefix: "Pack/.minecraft/" gives "Pack/", while ".minecraft/" or an empty prefix gives
    // the top of the zip.
    std::string top = prefix;
    while (!top.empty() && top.back() == '/') top.pop_back();
    auto slash = top.rfind('/');
    top = slash == std::string::npos ? "" : top.substr(0, slash + 1);

    Json pack = read_zip_json(archive, top + "mmc-pack.json", limit);
    const Json& listed = member(pack, "components");
    Json components = listed.is_array() ? listed : Json::array();
    source.minecraft = mmc_component_version(components, "net.minecraft");
    source.loader = mmc_component_version(components, "net.fabricmc.fabric-loader");
    if (auto cfg = read_zip_text(archive, top + "instance.cfg", limit))
        if (auto name = instance_cfg_name(*cfg)) source.name = *name;
}

}  // namespace

// Also serves callers as a test for whether a component is there, so one without a text version
// looks absent to them.
std::optional<std::string> mmc_component_version(const Json& components, std::string_view uid) {
    if (!components.is_array()) return std::nullopt;
    for (const Json& component : components) {
        // A component without a text uid yields an empty optional, which equals no uid. The first
        // match decides, even if it has no version.
        if (string_at(component, "uid") == uid) return string_at(component, "version");
    }
    return std::nullopt;
}

std::optional<std::string> instance_cfg_name(std::string_view text) {
    // Goes line by line so that "name=" counts only at the start of a line. The first such line
    // wins, whatever section it is in, and its text is returned untrimmed: "name=My Pack\r\n"
    // gives "My Pack".
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (ends_with(line, "\r")) line.remove_suffix(1);
        if (starts_with(line, "name=")) return std::string(line.substr(5));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return std::nullopt;
}

Result<ImportSource> inspect_file(const std::string& path_text, const InspectFileOptions& options) {
    // A path cut at a NUL would name another file.
    if (path_text.find('\0') != std::string::npos)
        return fail(Error("the path holds a NUL character").add_context("open the file"));
    fs::path path(path_text);
    ZipArchive archive = TRY(open_zip_file(path, not_a_pack_file));

    std::vector<std::string> names = archive.raw_entry_names();
    // Some zip tools write backslashes as separators. With one form, the prefix tests and exact
    // comparisons below work for such packs too. This changes the list of names, not the archive.
    for (auto& name : names) std::replace(name.begin(), name.end(), '\\', '/');
    PackKind kind = detect_pack_kind(
        [&](const std::string& name) { return read_zip_text(archive, name, options.text_limit); }, names);
    const std::string& prefix = kind.prefix;

    ImportSource source;
    source.launcher = std::string(pack_format_label(kind.format));
    // The name until a description file gives a better one: "skyblock.mrpack" starts out as
    // "skyblock".
    source.name = to_valid_utf8(path.stem().native());
    source.path = to_valid_utf8(path_text);
    for (const auto& name : names)
        if (auto world = zip_world_name(prefix, name)) source.worlds.push_back(std::move(*world));
    // Sorted here because zip entries come in no promised order, while `worlds` must be in
    // ascending byte order.
    std::sort(source.worlds.begin(), source.worlds.end());
    source.mods = count_zip_folder_files(names, prefix, "mods", is_mod_jar_name);
    source.resourcepacks = count_zip_folder_files(names, prefix, "resourcepacks", is_any_name);
    source.shaderpacks = count_zip_folder_files(names, prefix, "shaderpacks", is_shader_pack_name);
    source.has_options = std::find(names.begin(), names.end(), prefix + "options.txt") != names.end();
    source.has_servers = std::find(names.begin(), names.end(), prefix + "servers.dat") != names.end();
    std::string config = prefix + "config/", schematics = prefix + "schematics/";
    // An entry for the folder itself, "config/", is enough here. The schematics are a count of
    // files, so names ending in a slash, which mark folders in a zip, are left out of it.
    source.has_config = std::any_of(names.begin(), names.end(), [&](const auto& n) { return starts_with(n, config); });
    source.schematics = static_cast<std::uint64_t>(std::count_if(
        names.begin(), names.end(), [&](const auto& n) { return starts_with(n, schematics) && !ends_with(n, "/"); }));

    // These description files are read by bare name from the top of the zip, without the prefix;
    // add_prism works out its own folder instead.
    auto json = [&](const std::string& name) { return read_zip_json(archive, name, options.text_limit); };
    if (kind.format == PackFormat::modrinth) {
        add_modrinth(source, json("modrinth.index.json"));
    } else if (kind.format == PackFormat::lunar) {
        add_lunar(source, json("metadata.json"), names);
    } else if (kind.format == PackFormat::corvanel) {
        add_own_pack(source, json("corvanel-pack.json"));
    } else if (kind.format == PackFormat::curseforge) {
        add_curseforge(source, json("manifest.json"), options.curseforge_web_host);
    } else if (kind.format == PackFormat::prism) {
        add_prism(source, archive, prefix, options.text_limit);
    } else if (source.mods + source.resourcepacks + source.shaderpacks + source.worlds.size() == 0 &&
               !source.has_options && !source.has_config) {
        // Only a zip of none of the kinds above can fail for being empty; a recognised pack is
        // returned even with zero counts. A config folder alone is enough to pass, but a server
        // list or schematics alone are not.
        return fail(std::string(empty_game_folder_zip));
    }
    return source;
}

}  // namespace corvanel
