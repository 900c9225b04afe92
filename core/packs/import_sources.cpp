#include "core/packs/import_sources.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// Description files are small; anything bigger counts as unreadable.
constexpr std::size_t max_description_bytes = 16u << 20;
// Logs can grow to gigabytes: only their start is read.
constexpr std::size_t max_log_bytes = 1u << 20;
constexpr std::size_t max_log_lines = 200;
constexpr int max_tree_depth = 64;

constexpr std::string_view forge_note =
    "This is a Forge or NeoForge instance; its mods do not run on Fabric and are skipped. Packs, worlds and "
    "settings still come across.";

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(fs::status(path, ec));
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(fs::status(path, ec));
}

std::string text_of(const fs::path& path) { return to_valid_utf8(path.native()); }

// Calls `visit` with each readable entry; a folder that cannot be listed gives none.
void for_each_entry(const fs::path& folder, const std::function<void(const fs::directory_entry&)>& visit) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) visit(*it);
}

std::string name_of(const fs::directory_entry& entry) { return text_of(entry.path().filename()); }

// At most `cap` bytes from the start; whether the file went on.
std::optional<std::pair<std::string, bool>> read_head(const fs::path& path, std::size_t cap) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    bytes.resize(cap + 1);
    std::size_t have = 0;
    while (have < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + have, bytes.size() - have);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n < 0) {
                ::close(fd);
                return std::nullopt;
            }
            break;
        }
        have += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bool more = have > cap;
    bytes.resize(std::min(have, cap));
    return std::pair{std::move(bytes), more};
}

std::optional<nlohmann::json> read_json_file(const fs::path& path) {
    if (!is_regular(path)) return std::nullopt;
    auto head = read_head(path, max_description_bytes);
    if (!head || head->second) return std::nullopt;
    auto doc = nlohmann::json::parse(head->first, nullptr, false);
    if (doc.is_discarded()) return std::nullopt;
    return doc;
}

std::optional<std::string> string_member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::vector<std::string_view> split_lines(std::string_view text, std::size_t limit) {
    std::vector<std::string_view> lines;
    while (!text.empty() && lines.size() < limit) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::optional<std::string> instance_cfg_name(const fs::path& instance) {
    fs::path cfg = instance / "instance.cfg";
    if (!is_regular(cfg)) return std::nullopt;
    auto head = read_head(cfg, max_description_bytes);
    if (!head || head->second || !is_valid_utf8(head->first)) return std::nullopt;
    for (auto line : split_lines(head->first, SIZE_MAX)) {
        if (line.starts_with("name=")) return std::string(line.substr(5));
    }
    return std::nullopt;
}

std::uint64_t count_tree(const fs::path& folder, int depth) {
    if (depth > max_tree_depth) return 0;
    std::uint64_t count = 0;
    for_each_entry(folder, [&](const fs::directory_entry& entry) {
        std::error_code ec;
        // A linked folder is counted as one entry and never entered.
        if (fs::is_directory(entry.symlink_status(ec)))
            count += count_tree(entry.path(), depth + 1);
        else
            count += 1;
    });
    return count;
}

bool same_folder(const fs::path& a, const fs::path& b) {
    if (a.native() == b.native()) return true;
    return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

void scan_modrinth(const fs::path& data, std::vector<ImportSource>& out) {
    for (const char* app : {"ModrinthApp", "com.modrinth.theseus"}) {
        for_each_entry(data / app / "profiles", [&](const fs::directory_entry& entry) {
            if (!is_folder(entry.path())) return;
            auto versions = detect_versions_from_logs(entry.path());
            std::optional<std::string> minecraft, loader;
            if (versions) minecraft = versions->minecraft, loader = versions->loader;
            out.push_back(summarize_game_folder("Modrinth App", name_of(entry), entry.path(), minecraft, loader, {}));
        });
    }
}

void scan_prism(const fs::path& data, std::vector<ImportSource>& out) {
    for_each_entry(data / "PrismLauncher" / "instances", [&](const fs::directory_entry& entry) {
        fs::path instance = entry.path();
        fs::path game = instance / ".minecraft";
        if (!is_folder(game)) game = instance / "minecraft";
        if (!is_folder(game)) return;
        nlohmann::json components = nlohmann::json::array();
        if (auto pack = read_json_file(instance / "mmc-pack.json"); pack && pack->is_object()) {
            if (auto it = pack->find("components"); it != pack->end() && it->is_array()) components = *it;
        }
        std::vector<std::string> notes;
        auto loader = mmc_component_version(components, "net.fabricmc.fabric-loader");
        if (!loader && (mmc_component_version(components, "net.minecraftforge") ||
                        mmc_component_version(components, "net.neoforged")))
            notes.emplace_back(forge_note);
        std::string name = instance_cfg_name(instance).value_or(name_of(entry));
        auto minecraft = mmc_component_version(components, "net.minecraft");
        out.push_back(summarize_game_folder("Prism", name, game, minecraft, loader, notes));
    });
}

void scan_curseforge(const fs::path& home, std::vector<ImportSource>& out) {
    for_each_entry(home / "curseforge" / "minecraft" / "Instances", [&](const fs::directory_entry& entry) {
        if (!is_folder(entry.path())) return;
        std::optional<std::string> minecraft, loader;
        std::vector<std::string> notes;
        std::string name = name_of(entry);
        if (auto doc = read_json_file(entry.path() / "minecraftinstance.json"); doc && doc->is_object()) {
            minecraft = string_member(*doc, "gameVersion");
            if (auto base = doc->find("baseModLoader"); base != doc->end()) {
                if (auto loader_name = string_member(*base, "name")) {
                    if (starts_with(*loader_name, "fabric-")) {
                        std::string rest = loader_name->substr(7);
                        loader = rest.substr(0, rest.find('-'));
                    } else {
                        notes.emplace_back(forge_note);
                    }
                }
            }
            if (auto own = string_member(*doc, "name")) name = *own;
        }
        auto source = summarize_game_folder("CurseForge", name, entry.path(), minecraft, loader, notes);
        if (is_non_empty(source)) out.push_back(std::move(source));
    });
}

void scan_lunar(const fs::path& home, const EnvLookup& env, std::vector<ImportSource>& out) {
    for_each_entry(home / ".lunarclient" / "profiles", [&](const fs::directory_entry& entry) {
        fs::path profile = entry.path();
        if (!is_folder(profile)) return;
        auto folders = lunar_profile_folders(profile, env);
        std::optional<std::string> minecraft, loader;
        if (auto versions = detect_versions_from_logs(profile)) {
            minecraft = versions->minecraft, loader = versions->loader;
        } else {
            minecraft = folders.version ? folders.version : version_from_name(name_of(entry));
        }
        std::vector<std::string> notes{
            "Lunar's built-in mods and Lunar's own settings belong to Lunar and cannot be moved. Your added Fabric "
            "mods, packs, configs, keybinds and schematics come across."};
        if (!same_folder(folders.game, profile))
            notes.emplace_back(
                "This profile uses your global .minecraft folder, so configs, resource packs, keybinds "
                "(options.txt) and schematics come from there.");
        auto source = summarize_game_folder("Lunar", "Lunar " + name_of(entry), folders.game, minecraft, loader, notes);
        source.path = text_of(profile);
        source.mods = count_mod_jars(folders.mods);
        if (is_non_empty(source)) out.push_back(std::move(source));
    });
}

void scan_feather(const fs::path& data, std::vector<ImportSource>& out) {
    for_each_entry(data / ".feather" / "user-mods", [&](const fs::directory_entry& entry) {
        if (!is_folder(entry.path())) return;
        std::string name = name_of(entry);
        auto source = summarize_game_folder(
            "Feather", "Feather " + name, entry.path(), version_from_name(name), "fabric",
            {"Feather's built-in mods and Feather's own settings cannot be moved. The mods you added come across; "
             "Feather uses the normal .minecraft folder for worlds and options."});
        source.mods = 0;
        for_each_entry(entry.path(), [&](const fs::directory_entry& jar) {
            if (ends_with(name_of(jar), ".jar")) ++source.mods;
        });
        if (source.mods > 0) out.push_back(std::move(source));
    });
}

void scan_game_folder(const fs::path& game, std::vector<ImportSource>& out) {
    if (!is_folder(game)) return;
    auto versions = detect_versions_from_logs(game);
    std::optional<std::string> minecraft, loader;
    if (versions) minecraft = versions->minecraft, loader = versions->loader;
    auto source = summarize_game_folder("Minecraft", ".minecraft folder", game, minecraft, loader,
                                        {"Shared by the official launcher, Lunar and Feather."});
    if (is_non_empty(source)) out.push_back(std::move(source));
}

}  // namespace

bool is_non_empty(const ImportSource& source) {
    return source.mods + source.resourcepacks + source.shaderpacks + source.worlds.size() > 0 || source.has_options;
}

std::vector<ImportSource> find_import_sources(const EnvLookup& env) {
    std::vector<ImportSource> out;
    auto data = user_data_base_dir(env);
    std::optional<fs::path> home;
    if (auto value = env("HOME"); value && !value->empty()) home = fs::path(*value);
    if (data) scan_modrinth(*data, out);
    if (data) scan_prism(*data, out);
    if (home) scan_curseforge(*home, out);
    if (home) scan_lunar(*home, env, out);
    if (data) scan_feather(*data, out);
    if (auto game = default_minecraft_dir(env)) scan_game_folder(*game, out);
    return out;
}

ImportSource summarize_game_folder(std::string launcher, std::string name, const fs::path& folder,
                                   std::optional<std::string> minecraft, std::optional<std::string> loader,
                                   std::vector<std::string> notes) {
    ImportSource source;
    source.launcher = std::move(launcher);
    source.name = std::move(name);
    source.path = text_of(folder);
    source.minecraft = std::move(minecraft);
    source.loader = std::move(loader);
    source.mods = count_mod_jars(folder / "mods");
    for_each_entry(folder / "resourcepacks", [&](const fs::directory_entry&) { ++source.resourcepacks; });
    for_each_entry(folder / "shaderpacks", [&](const fs::directory_entry& entry) {
        if (!ends_with(name_of(entry), ".txt")) ++source.shaderpacks;
    });
    source.worlds = world_names(folder / "saves");
    std::sort(source.worlds.begin(), source.worlds.end());
    source.has_options = is_regular(folder / "options.txt");
    source.has_servers = is_regular(folder / "servers.dat");
    source.has_config = is_folder(folder / "config");
    source.schematics = count_files_recursive(folder / "schematics");
    source.notes = std::move(notes);
    return source;
}

std::optional<LogVersions> detect_versions_from_logs(const fs::path& folder) {
    constexpr std::string_view marker = "Loading Minecraft ";
    constexpr std::string_view loader_marker = "Fabric Loader ";
    for (const char* log : {"logs/latest.log", "fabricloader.log", "logs/debug.log"}) {
        fs::path path = folder / log;
        if (!is_regular(path)) continue;
        auto head = read_head(path, max_log_bytes);
        if (!head) continue;
        std::string_view text = head->first;
        // A cut file ends mid-line; that last piece is not looked at.
        if (head->second) text = text.substr(0, text.rfind('\n') == std::string_view::npos ? 0 : text.rfind('\n'));
        if (!is_valid_utf8(text)) continue;
        for (auto line : split_lines(text, max_log_lines)) {
            auto at = line.find(marker);
            if (at == std::string_view::npos) continue;
            std::string_view rest = line.substr(at + marker.size());
            auto word_start = rest.find_first_not_of(" \t");
            if (word_start == std::string_view::npos) return std::nullopt;
            std::string_view word = rest.substr(word_start);
            word = word.substr(0, word.find_first_of(" \t"));
            LogVersions versions{std::string(word), std::nullopt};
            if (auto loader_at = rest.find(loader_marker); loader_at != std::string_view::npos) {
                std::string_view after = rest.substr(loader_at + loader_marker.size());
                versions.loader = std::string(trim_unicode(after.substr(0, after.find(loader_marker))));
            }
            return versions;
        }
    }
    return std::nullopt;
}

std::optional<std::string> version_from_name(std::string_view name) {
    std::string_view piece = name.substr(0, name.find_first_of(" -_"));
    if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
    if (piece.find('.') == std::string_view::npos) return std::nullopt;
    if (piece.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
    return std::string(piece);
}

std::uint64_t count_mod_jars(const fs::path& folder) {
    std::uint64_t count = 0;
    for_each_entry(folder, [&](const fs::directory_entry& entry) {
        std::string name = name_of(entry);
        if (ends_with(name, ".jar") || ends_with(name, ".jar.disabled")) ++count;
    });
    return count;
}

std::uint64_t count_files_recursive(const fs::path& folder) { return count_tree(folder, 1); }

std::vector<std::string> world_names(const fs::path& saves) {
    std::vector<std::string> names;
    for_each_entry(saves, [&](const fs::directory_entry& entry) {
        if (is_regular(entry.path() / "level.dat")) names.push_back(name_of(entry));
    });
    return names;
}

LunarFolders lunar_profile_folders(const fs::path& profile, const EnvLookup& env) {
    LunarFolders folders{profile / "mods", profile, std::nullopt};
    std::uint64_t jars = count_mod_jars(profile / "mods");
    std::vector<fs::path> candidates;
    for_each_entry(profile / "mods", [&](const fs::directory_entry& entry) {
        if (is_folder(entry.path()) && starts_with(name_of(entry), "fabric-")) candidates.push_back(entry.path());
    });
    std::sort(candidates.begin(), candidates.end());
    if (jars == 0 && !candidates.empty()) {
        folders.mods = candidates.back();
        folders.version = name_of(fs::directory_entry(candidates.back())).substr(7);
    }
    if (!is_regular(profile / "options.txt") && !is_folder(profile / "config")) {
        if (auto game = default_minecraft_dir(env); game && is_folder(*game)) folders.game = *game;
    }
    return folders;
}

std::optional<std::string> mmc_component_version(const nlohmann::json& components, std::string_view uid) {
    if (!components.is_array()) return std::nullopt;
    for (const auto& component : components) {
        if (!component.is_object()) continue;
        auto id = string_member(component, "uid");
        if (!id || *id != uid) continue;
        return string_member(component, "version");
    }
    return std::nullopt;
}

}  // namespace corvanel
