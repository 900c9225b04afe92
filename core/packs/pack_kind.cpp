/*
 * Works out what kind of pack a zip is and under which prefix its game files lie, mostly from the
 * list of entry names. detect_pack_kind tries one marker after another and takes the first that
 * fits, reading text only for two file names that do not settle the matter alone. The prefix it
 * gives has the form that count_zip_folder_files and zip_world_name expect. The remaining
 * functions are small tests on names and folders, and nothing here keeps state between calls.
 */
#include "core/packs/pack_kind.hpp"

#include <algorithm>
#include <system_error>

#include "core/support/text.hpp"

namespace corvanel {

namespace {

constexpr std::string_view mmc_pack = "mmc-pack.json";

// Compares the whole entry name, so a marker file counts only at the top of the zip.
bool has_entry(const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// "X/" with X one plain name: a prefix that stays inside the folder it is joined to.
bool is_plain_top_folder(std::string_view folder) {
    if (folder.empty() || folder.back() != '/') return false;
    std::string_view name = folder.substr(0, folder.size() - 1);
    // Of "pack/", "../", "a/b/" and "/", only the first passes.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::optional<PackKind> prism_kind(const std::vector<std::string>& names) {
    for (const auto& name : names) {
        // One slash at most: "Inst/mmc-pack.json" is considered, "a/b/mmc-pack.json" is not.
        if (!ends_with(name, mmc_pack) || std::count(name.begin(), name.end(), '/') >= 2) continue;
        std::string top = name.substr(0, name.size() - mmc_pack.size());
        // A top such as "../" would lead out of the folder it is joined to, so the zip is then not
        // taken as a Prism instance.
        if (!top.empty() && !is_plain_top_folder(top)) return std::nullopt;
        // With "Inst/mmc-pack.json" and "Inst/.minecraft/options.txt" the prefix is
        // "Inst/.minecraft/". Without an entry under the dotted folder, "Inst/minecraft/" is given
        // untested.
        std::string dotted = top + ".minecraft/";
        bool has_dotted =
            std::any_of(names.begin(), names.end(), [&](const auto& n) { return starts_with(n, dotted); });
        return PackKind{has_dotted ? dotted : top + "minecraft/", PackFormat::prism};
    }
    return std::nullopt;
}

std::string single_top_folder(const std::vector<std::string>& names) {
    if (names.empty()) return "";
    auto slash = names.front().find('/');
    if (slash == std::string::npos) return "";
    std::string top = names.front().substr(0, slash + 1);
    if (!is_plain_top_folder(top)) return "";
    // `top` still ends in its slash, so "Game2/x" does not pass as lying under "Game/". One entry
    // outside the folder makes the prefix empty.
    bool all_under = std::all_of(names.begin(), names.end(), [&](const auto& n) { return starts_with(n, top); });
    return all_under ? top : "";
}

bool entry_text_contains(const ZipTextReader& read_text, const std::vector<std::string>& names,
                         const std::string& entry, std::string_view needle) {
    if (!has_entry(names, entry)) return false;
    auto text = read_text(entry);
    // A plain text search, not a JSON parse. An entry that cannot be read counts as no match, and
    // detection moves on to the next format.
    return text && text->find(needle) != std::string::npos;
}

}  // namespace

std::string_view pack_format_label(PackFormat format) {
    switch (format) {
        case PackFormat::modrinth:
            return "Modrinth pack";
        case PackFormat::lunar:
            return "Lunar pack";
        case PackFormat::corvanel:
            return "Corvanel pack";
        case PackFormat::curseforge:
            return "CurseForge pack";
        case PackFormat::prism:
            return "Prism instance";
        case PackFormat::game_folder:
            break;
    }
    return "Game folder";
}

// The order decides when a zip carries several markers: with both "modrinth.index.json" and
// "corvanel-pack.json" it is a Modrinth pack.
PackKind detect_pack_kind(const ZipTextReader& read_text, const std::vector<std::string>& names) {
    if (has_entry(names, "modrinth.index.json")) return {"overrides/", PackFormat::modrinth};
    // "metadata.json" is too common a name to prove anything, so its text has to hold the key as
    // well; "manifest.json" below is treated the same way.
    if (entry_text_contains(read_text, names, "metadata.json", "\"gameVersion\""))
        return {"overrides/", PackFormat::lunar};
    if (has_entry(names, "corvanel-pack.json")) return {"", PackFormat::corvanel};
    if (entry_text_contains(read_text, names, "manifest.json", "minecraftModpack"))
        return {"overrides/", PackFormat::curseforge};
    if (auto prism = prism_kind(names)) return *prism;
    // There is no failure result: a zip without a known marker, even an empty one, ends up here.
    return {single_top_folder(names), PackFormat::game_folder};
}

PackKind detect_pack_kind(const ZipArchive& archive, const std::vector<std::string>& names) {
    return detect_pack_kind([&](const std::string& name) { return read_zip_text(archive, name); }, names);
}

std::uint64_t count_zip_folder_files(const std::vector<std::string>& names, std::string_view prefix,
                                     std::string_view folder, const std::function<bool(std::string_view)>& keep) {
    std::string inside = std::string(prefix) + std::string(folder) + "/";
    return static_cast<std::uint64_t>(std::count_if(names.begin(), names.end(), [&](const std::string& name) {
        if (!starts_with(name, inside)) return false;
        std::string_view rest = std::string_view(name).substr(inside.size());
        // Only files directly in the folder count. For "overrides/mods/", "a.jar" is counted,
        // "sub/b.jar" is not, and the folder's own entry leaves an empty rest.
        return !rest.empty() && rest.find('/') == std::string_view::npos && keep(rest);
    }));
}

bool is_mod_jar_name(std::string_view name) { return ends_with(name, ".jar") || ends_with(name, ".jar.disabled"); }

// Fits the `keep` of count_zip_folder_files where no name is to be left out.
bool is_any_name(std::string_view) { return true; }

bool is_shader_pack_name(std::string_view name) { return name.size() < 4 || !ends_with(name, ".txt"); }

std::optional<std::string> zip_world_name(std::string_view prefix, std::string_view name) {
    std::string saves = std::string(prefix) + "saves/";
    constexpr std::string_view level = "/level.dat";
    if (!starts_with(name, saves) || !ends_with(name, level)) return std::nullopt;
    // Prefix and ending can share a slash: "saves/level.dat" has 15 characters against 6 + 10, and
    // the subtraction in the next line would wrap around.
    if (name.size() < saves.size() + level.size()) return std::nullopt;
    std::string_view world = name.substr(saves.size(), name.size() - saves.size() - level.size());
    // "saves/New World/level.dat" gives "New World"; "saves/a/b/level.dat" would give "a/b", which
    // is no single folder name.
    if (world.empty() || world.find('/') != std::string_view::npos) return std::nullopt;
    return std::string(world);
}

bool has_level_dat(const fs::path& folder, const fs::path& entry) {
    std::error_code ec;
    // The error code form does not throw, so a path that cannot be read is simply no world.
    return fs::is_regular_file(folder / entry / "level.dat", ec);
}

bool is_fabric_folder(const fs::path& path) {
    std::error_code ec;
    // A plain file is refused here, even when its name starts with "fabric-".
    if (!fs::is_directory(path, ec)) return false;
    fs::path name = path.filename();
    if (name.empty()) name = path.parent_path().filename();  // "…/fabric-x/"
    if (name.empty() || name == "." || name == "..") return false;
    return starts_with(to_valid_utf8(name.native()), "fabric-");
}

}  // namespace corvanel
