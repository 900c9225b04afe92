/*
 * Sums up game folders on disk as import sources, either by walking the places where other
 * launchers keep their instances or by looking at one folder the player picked. A scan finds
 * candidate folders, takes name, Minecraft version and loader from the launcher's own files,
 * folder names or game logs, and hands them to summarize_game_folder, which does the counting. The
 * Lunar and Feather scans then replace some of those counts, because their mods lie elsewhere.
 * Folders and files that cannot be read count as empty or absent, so a scan goes on past them;
 * inspect_import is the one that reports a failure.
 */
#include "core/packs/import_sources.hpp"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "core/packs/inspect_file.hpp"
#include "core/packs/pack_kind.hpp"
#include "core/support/files.hpp"
#include "core/support/json_node.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

// Logs can be gigabytes; the version line is near the top.
constexpr std::size_t log_read_limit = 1u << 20;
constexpr std::size_t log_lines = 200;
// Bounds the recursion of count_tree. The root is depth 0, so folders up to 64 levels below it are
// counted and the contents of a deeper one add nothing.
constexpr int max_tree_depth = 64;
// Bounds instance.cfg as well, which is not JSON but is read through read_small_text.
constexpr std::uint64_t json_file_limit = 16u << 20;

const std::string forge_note =
    "This is a Forge or NeoForge instance; its mods do not run on Fabric and are skipped. Packs, worlds and settings "
    "still come across.";

// Loaders other than Fabric and Forge: the new instance runs Fabric instead.
std::string other_loader_note(std::string_view loader) {
    return "This is a " + std::string(loader) + " instance; " + std::string(loader) +
           " does not come across (the new instance runs Fabric), and mods made only for it are skipped. Packs, "
           "worlds and settings still come across.";
}

// A file name is bytes in no promised encoding, so it is made valid UTF-8 before it goes into a
// source. The result may differ from the name on disk; build paths from the entry, not from this
// text.
std::string name_text(const fs::path& path) { return to_valid_utf8(path.filename().native()); }

// The names in a folder, sorted so that scans come out the same every time;
// empty when it cannot be listed.
std::vector<fs::directory_entry> listing(const fs::path& folder) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    // The error code forms keep an unreadable folder from throwing. When a step fails midway, the
    // loop ends and the entries gathered so far are kept.
    for (; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename().native() < b.path().filename().native(); });
    return entries;
}

// Judges names alone, in this one folder and not below it. An entry's type is not asked, so an
// unpacked resource pack folder counts just like a zipped one.
std::uint64_t count_entries(const fs::path& folder, bool (*keep)(std::string_view)) {
    std::uint64_t count = 0;
    for (const auto& entry : listing(folder))
        if (keep(entry.path().filename().native())) ++count;
    return count;
}

// There are two layers to check: the read can fail, or succeed without giving any text. Both, and
// bytes that are not UTF-8, come out as nothing.
std::optional<std::string> read_small_text(const fs::path& path) {
    auto bytes = read_file(path, json_file_limit);
    if (!bytes || !*bytes || !is_valid_utf8(**bytes)) return std::nullopt;
    return std::move(**bytes);
}

// The key is checked before it is indexed, because operator[] on a const JSON object requires that
// the key exists.
std::optional<std::string> json_string(const Json& object, const char* key) {
    if (!object.is_object() || !object.contains(key) || !object[key].is_string()) return std::nullopt;
    return object[key].get<std::string>();
}

// The first lines of a log, up to its first mebibyte, without a line the
// limit cut through; nothing when what was read is not UTF-8.
std::optional<std::vector<std::string>> first_log_lines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text(log_read_limit, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A log shorter than the buffer leaves NULs at its end, so the text is cut to the bytes really
    // read.
    text.resize(static_cast<std::size_t>(in.gcount()));
    // A full buffer does not prove that the log was cut, since a log of exactly this size ends
    // here too. Only when another byte follows is the text taken back to its last newline:
    // "ab\ncd" becomes "ab\n", and text with no newline at all becomes empty.
    if (text.size() == log_read_limit && in.peek() != std::char_traits<char>::eof()) {
        auto last = text.rfind('\n');
        text.resize(last == std::string::npos ? 0 : last + 1);
    }
    std::vector<std::string> lines;
    std::string_view rest = text;
    while (!rest.empty() && lines.size() < log_lines) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (ends_with(line, "\r")) line.remove_suffix(1);
        lines.emplace_back(line);
        // Ends the loop at a last line without a newline. Without it, npos + 1 would wrap to 0,
        // nothing would be removed and the same line would be added again until the line limit.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    // Only the lines kept are checked, so bad bytes further down do not cost the log its version.
    for (const auto& line : lines)
        if (!is_valid_utf8(line)) return std::nullopt;
    return lines;
}

// The line must contain "Loading Minecraft ": without it, npos plus the length would wrap and the
// version would be read from the wrong place. "Loading Minecraft 1.21.8 with Fabric Loader
// 0.16.14" gives 1.21.8 and 0.16.14; without the Fabric part the loader stays empty.
std::optional<LogVersions> versions_in_line(std::string_view line) {
    constexpr std::string_view loading = "Loading Minecraft ", fabric = "Fabric Loader ";
    std::string_view after = line.substr(line.find(loading) + loading.size());
    std::string_view word = first_word(after);
    if (word.empty()) return std::nullopt;
    LogVersions found{std::string(word), std::nullopt};
    if (auto at = after.find(fabric); at != std::string_view::npos) {
        std::string_view rest = after.substr(at + fabric.size());
        // Should the text occur a second time, the loader version ends before it; otherwise find
        // gives npos and the whole rest of the line is taken.
        rest = rest.substr(0, rest.find(fabric));
        found.loader = std::string(trim_unicode(rest));
    }
    return found;
}

// Compares paths as written and does not ask the disk, so one folder reached through a link counts
// as another. The second test lets differences such as a doubled slash pass.
bool same_folder(const fs::path& a, const fs::path& b) { return a.native() == b.native() || a == b; }

// Callers work out `keep` in a statement of its own. Inside the call, the move into `source` could
// come first and empty the value being judged.
void keep_if(std::vector<ImportSource>& out, ImportSource source, bool keep) {
    if (keep) out.push_back(std::move(source));
}

// An entry is a world when it holds a level.dat; other folders and loose files in saves are passed
// over.
std::vector<std::string> world_names(const fs::path& saves) {
    std::vector<std::string> names;
    for (const auto& entry : listing(saves))
        if (is_regular(entry.path() / "level.dat")) names.push_back(name_text(entry.path()));
    return names;
}

// Does the counting the scans share. The caller passes what needs knowledge of the launcher (name,
// versions, notes); the rest is looked up under fixed names in `game_folder`, where a missing
// subfolder counts as 0. `path` and `game_folder` start out as the same folder.
ImportSource summarize_game_folder(SourceLauncher launcher, std::string name, const fs::path& game_folder,
                                   std::optional<std::string> minecraft, std::optional<std::string> loader,
                                   std::vector<std::string> notes) {
    ImportSource source;
    source.launcher = std::string(source_launcher_label(launcher));
    source.name = std::move(name);
    source.path = to_valid_utf8(game_folder.native());
    source.game_folder = game_folder;
    source.minecraft = std::move(minecraft);
    source.loader = std::move(loader);
    source.mods = count_mod_jars(game_folder / "mods");
    source.resourcepacks = count_entries(game_folder / "resourcepacks", [](std::string_view) { return true; });
    // Shader loaders such as Iris and OptiFine save a pack's settings in a .txt file beside it,
    // which must not count as a pack.
    source.shaderpacks =
        count_entries(game_folder / "shaderpacks", [](std::string_view n) { return !ends_with(n, ".txt"); });
    source.worlds = world_names(game_folder / "saves");
    // The listing was sorted by raw file names. Making the names valid UTF-8 can change their
    // order, and `worlds` promises the byte order of the final text.
    std::sort(source.worlds.begin(), source.worlds.end());
    source.has_options = is_regular(game_folder / "options.txt");
    source.has_servers = is_regular(game_folder / "servers.dat");
    source.has_config = is_dir(game_folder / "config");
    source.schematics = count_files_recursive(game_folder / "schematics");
    source.notes = std::move(notes);
    return source;
}

// Offers every profile folder it finds, even one with nothing in it, without the
// has_something_to_import test that the CurseForge, Lunar and .minecraft scans make. Both app
// folder names are searched, so a machine with both lists the profiles of both.
void scan_modrinth(std::vector<ImportSource>& out, const fs::path& data) {
    for (const char* app : {"ModrinthApp", "com.modrinth.theseus"}) {
        for (const auto& entry : listing(data / app / "profiles")) {
            if (!is_dir(entry.path())) continue;
            auto versions = detect_versions_from_logs(entry.path());
            out.push_back(summarize_game_folder(SourceLauncher::modrinth_app, name_text(entry.path()), entry.path(),
                                                versions ? std::optional(versions->minecraft) : std::nullopt,
                                                versions ? versions->loader : std::nullopt, {}));
        }
    }
}

// The game folder of a Prism or MultiMC instance folder: ".minecraft", else "minecraft".
std::optional<fs::path> mmc_game_folder(const fs::path& instance) {
    for (const char* name : {".minecraft", "minecraft"})
        if (is_dir(instance / name)) return instance / name;
    return std::nullopt;
}

// A Prism or MultiMC instance folder summed up from its game folder, its
// components and its instance.cfg.
ImportSource mmc_instance_source(SourceLauncher launcher, const fs::path& instance, const fs::path& game) {
    // If the read gives no value, null takes its place and the component list is empty: the
    // instance is still summed up, just without versions or a loader note.
    Json pack = read_json_file(instance / "mmc-pack.json", json_file_limit).value_or(nullptr);
    Json components = pack.is_object() && pack.contains("components") && pack["components"].is_array()
                          ? pack["components"]
                          : Json::array();
    std::vector<std::string> notes;
    auto loader = mmc_component_version(components, "net.fabricmc.fabric-loader");
    // Babric runs Fabric Loader on Beta 1.7.3 through patches of its own, which
    // the launcher cannot install: its Fabric component does not make it one.
    if (mmc_component_version(components, "babric")) {
        notes.push_back(other_loader_note("Babric"));
    } else if (!loader) {
        // Reached only without a Fabric Loader component. The first loader that matches adds its
        // note, so an instance never gets more than one of these; a plain Minecraft instance gets
        // none.
        if (mmc_component_version(components, "net.minecraftforge") ||
            mmc_component_version(components, "net.neoforged"))
            notes.push_back(forge_note);
        else if (mmc_component_version(components, "org.quiltmc.quilt-loader"))
            notes.push_back(other_loader_note("Quilt"));
        else if (mmc_component_version(components, "com.mumfrey.liteloader"))
            notes.push_back(other_loader_note("LiteLoader"));
    }
    // The folder name is the fallback, for when instance.cfg is missing, unreadable or has no name
    // line.
    std::string name = name_text(instance);
    if (auto cfg = read_small_text(instance / "instance.cfg"))
        if (auto cfg_name = instance_cfg_name(*cfg)) name = *cfg_name;
    return summarize_game_folder(launcher, name, game, mmc_component_version(components, "net.minecraft"), loader,
                                 std::move(notes));
}

void scan_prism(std::vector<ImportSource>& out, const fs::path& data) {
    for (const auto& entry : listing(data / "PrismLauncher" / "instances")) {
        const fs::path& instance = entry.path();
        // Requiring a game folder inside also passes over plain files and other folders that lie
        // among the instances.
        if (auto game = mmc_game_folder(instance))
            out.push_back(mmc_instance_source(SourceLauncher::prism, instance, *game));
    }
}

// A CurseForge instance folder is itself the game folder, so the same path serves for
// minecraftinstance.json and for the counts.
void scan_curseforge(std::vector<ImportSource>& out, const fs::path& home) {
    for (const auto& entry : listing(home / "curseforge" / "minecraft" / "Instances")) {
        const fs::path& instance = entry.path();
        if (!is_dir(instance)) continue;
        std::optional<std::string> minecraft, loader;
        std::vector<std::string> notes;
        std::string name = name_text(instance);
        Json manifest = read_json_file(instance / "minecraftinstance.json", json_file_limit).value_or(nullptr);
        if (manifest.is_object()) {
            minecraft = json_string(manifest, "gameVersion");
            if (manifest.contains("baseModLoader")) {
                // A baseModLoader that is null or has no text name gives nothing here, so the
                // instance gets neither a loader nor a note.
                if (auto loader_name = json_string(manifest["baseModLoader"], "name")) {
                    if (starts_with(*loader_name, "fabric-")) {
                        std::string rest = loader_name->substr(7);
                        // The Minecraft version may follow the loader version:
                        // "fabric-0.16.14-1.21.8" becomes "0.16.14-1.21.8" and then "0.16.14".
                        // Without a second dash the whole rest is kept.
                        loader = rest.substr(0, rest.find('-'));
                    } else if (starts_with(*loader_name, "quilt-")) {
                        notes.push_back(other_loader_note("Quilt"));
                    } else {
                        // Any other loader name ends up here, not just names that mention Forge.
                        notes.push_back(forge_note);
                    }
                }
            }
            if (auto top_name = json_string(manifest, "name")) name = *top_name;
        }
        auto source =
            summarize_game_folder(SourceLauncher::curseforge, name, instance, minecraft, loader, std::move(notes));
        bool keep = has_something_to_import(source);
        keep_if(out, std::move(source), keep);
    }
}

void scan_lunar(std::vector<ImportSource>& out, const fs::path& home, const EnvLookup& env) {
    for (const auto& entry : listing(home / ".lunarclient" / "profiles")) {
        const fs::path& profile = entry.path();
        if (!is_dir(profile)) continue;
        LunarFolders folders = lunar_profile_folders(profile, env);
        std::optional<std::string> minecraft, loader;
        // Logs tell what was really started, so they come first. They are looked for in the
        // profile, not in the global .minecraft, whose logs may come from another launcher.
        if (auto versions = detect_versions_from_logs(profile)) {
            minecraft = versions->minecraft;
            loader = versions->loader;
        } else {
            // Without logs the version comes from the "fabric-" mods folder if one was chosen,
            // else from the profile's own name. The loader stays unknown then.
            minecraft = folders.version_hint ? folders.version_hint : version_from_name(name_text(profile));
        }
        std::vector<std::string> notes = {
            "Lunar's built-in mods and Lunar's own settings belong to Lunar and cannot be moved. Your added Fabric "
            "mods, "
            "packs, configs, keybinds and schematics come across."};
        if (!same_folder(folders.game, profile))
            notes.push_back(
                "This profile uses your global .minecraft folder, so configs, resource packs, keybinds (options.txt) "
                "and "
                "schematics come from there.");
        auto source = summarize_game_folder(SourceLauncher::lunar, "Lunar " + name_text(profile), folders.game,
                                            minecraft, loader, std::move(notes));
        // The summary was made from the game folder, which can be the global .minecraft. The path
        // has to name the profile and the mods come from the folder chosen for it, so both are set
        // again; `game_folder` stays, as it tells where the other counts were made.
        source.path = to_valid_utf8(profile.native());
        source.mods = count_mod_jars(folders.mods);
        bool keep = has_something_to_import(source);
        keep_if(out, std::move(source), keep);
    }
}

void scan_feather(std::vector<ImportSource>& out, const fs::path& data) {
    for (const auto& entry : listing(data / ".feather" / "user-mods")) {
        const fs::path& profile = entry.path();
        if (!is_dir(profile)) continue;
        std::string name = name_text(profile);
        // The loader is the plain word "fabric" here, not a version number as in the scans that
        // read one. The Minecraft version can come only from the profile's name, as no logs are
        // read.
        auto source = summarize_game_folder(
            SourceLauncher::feather, "Feather " + name, profile, version_from_name(name), std::string("fabric"),
            {"Feather's built-in mods and Feather's own settings cannot be moved. The mods you added come across; "
             "Feather uses the normal .minecraft folder for worlds and options."});
        // The jars lie directly in the profile folder, so this replaces the count the summary made
        // in a "mods" folder inside it.
        source.mods = count_entries(profile, [](std::string_view n) { return ends_with(n, ".jar"); });
        bool keep = source.mods > 0;
        keep_if(out, std::move(source), keep);
    }
}

void scan_game_folder(std::vector<ImportSource>& out, const fs::path& game) {
    if (!is_dir(game)) return;
    auto versions = detect_versions_from_logs(game);
    auto source = summarize_game_folder(SourceLauncher::minecraft, ".minecraft folder", game,
                                        versions ? std::optional(versions->minecraft) : std::nullopt,
                                        versions ? versions->loader : std::nullopt,
                                        {"Shared by the official launcher, Lunar and Feather."});
    bool keep = has_something_to_import(source);
    keep_if(out, std::move(source), keep);
}

std::uint64_t count_tree(const fs::path& folder, int depth) {
    if (depth > max_tree_depth) return 0;
    std::uint64_t count = 0;
    for (const auto& entry : listing(folder)) {
        std::error_code ec;
        // Judged without following links: a linked folder is one entry.
        bool folder_entry = entry.is_directory(ec) && !entry.is_symlink(ec);
        // A folder adds its contents but not itself: one file beside a folder of two gives 3, and
        // an empty folder adds 0. An entry whose type cannot be read counts as one.
        count += folder_entry ? count_tree(entry.path(), depth + 1) : 1;
    }
    return count;
}

}  // namespace

// The order of the calls is the order of the list. A missing base folder skips just the scans that
// need it: an unset or empty HOME leaves out CurseForge and Lunar here, while the others depend on
// their own lookups.
std::vector<ImportSource> find_import_sources(const EnvLookup& env) {
    std::vector<ImportSource> out;
    auto data = user_data_base_dir(env);
    auto home_text = env("HOME");
    std::optional<fs::path> home;
    if (home_text && !home_text->empty()) home = fs::path(*home_text);
    if (data) scan_modrinth(out, *data);
    if (data) scan_prism(out, *data);
    if (home) scan_curseforge(out, *home);
    if (home) scan_lunar(out, *home, env);
    if (data) scan_feather(out, *data);
    if (auto game = default_minecraft_dir(env)) scan_game_folder(out, *game);
    return out;
}

Result<ImportSource> inspect_import(const fs::path& folder, const EnvLookup&) {
    // The system reads a path only up to a NUL, so the search for one comes before is_dir, which
    // would otherwise judge a different folder.
    if (folder.native().find('\0') != std::string::npos || !is_dir(folder)) return fail(std::string(pick_a_folder));
    // A Prism or MultiMC instance folder: its game folder is inside, as the
    // list of this machine's launchers reads it.
    if (is_regular(folder / "instance.cfg") || is_regular(folder / "mmc-pack.json")) {
        if (auto game = mmc_game_folder(folder)) {
            ImportSource source = mmc_instance_source(SourceLauncher::folder, folder, *game);
            // The logs fill in for a Minecraft version the components did not give. A loader
            // version found in the components is kept over the one in the log.
            if (!source.minecraft)
                if (auto versions = detect_versions_from_logs(*game)) {
                    source.minecraft = versions->minecraft;
                    if (!source.loader) source.loader = versions->loader;
                }
            // When the game folder inside has nothing to import, the picked folder itself is still
            // tried below, as is one without any game folder inside.
            if (has_something_to_import(source)) return source;
        }
    }
    auto versions = detect_versions_from_logs(folder);
    // A path with a slash at its end has an empty filename: for "games/pack/" the name comes from
    // the parent path "games/pack" and is "pack".
    fs::path last = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
    std::string name = last == "." || last == ".." ? "" : to_valid_utf8(last.native());
    auto source = summarize_game_folder(SourceLauncher::folder, name, folder,
                                        versions ? std::optional(versions->minecraft) : std::nullopt,
                                        versions ? versions->loader : std::nullopt, {});
    if (has_something_to_import(source)) return source;
    // A bare mods folder picked by hand.
    if (auto jars = count_entries(folder, [](std::string_view n) { return ends_with(n, ".jar"); }); jars > 0) {
        // The summary looked for a "mods" folder inside and counted 0, so the jars lying directly
        // in the picked folder take its place.
        source.mods = jars;
        return source;
    }
    return fail(std::string(nothing_in_folder));
}

std::optional<LogVersions> detect_versions_from_logs(const fs::path& folder) {
    // The logs are tried in this order; one that is missing, not UTF-8 or without the line passes
    // the search on to the next.
    for (const char* log : {"logs/latest.log", "fabricloader.log", "logs/debug.log"}) {
        auto lines = first_log_lines(folder / log);
        if (!lines) continue;
        // The first matching line settles the result. If no version can be read from it, the
        // answer is nothing and the later logs are not tried.
        for (const auto& line : *lines)
            if (line.find("Loading Minecraft ") != std::string::npos) return versions_in_line(line);
    }
    return std::nullopt;
}

std::optional<std::string> version_from_name(std::string_view name) {
    // Takes the text before the first space, dash or underscore, or the whole name if there is
    // none. "1.20.1 modded" gives "1.20.1"; "2024 pack" fails for want of a dot, and "1.21x"
    // because of its letter.
    std::string_view piece = name.substr(0, name.find_first_of(" -_"));
    if (piece.empty() || piece.front() < '0' || piece.front() > '9') return std::nullopt;
    if (piece.find('.') == std::string_view::npos) return std::nullopt;
    if (piece.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
    return std::string(piece);
}

std::uint64_t count_mod_jars(const fs::path& folder) { return count_entries(folder, is_mod_jar_name); }

std::uint64_t count_files_recursive(const fs::path& folder) { return count_tree(folder, 0); }

LunarFolders lunar_profile_folders(const fs::path& profile, const EnvLookup& env) {
    fs::path mods = profile / "mods";
    // Counts the jars directly in the mods folder; those inside its "fabric-" subfolders do not
    // show up here.
    std::uint64_t jars = count_mod_jars(mods);
    std::vector<fs::path> candidates;
    for (const auto& entry : listing(mods)) {
        if (is_dir(entry.path()) && starts_with(entry.path().filename().native(), "fabric-"))
            candidates.push_back(entry.path());
    }
    LunarFolders folders{mods, profile, std::nullopt};
    if (jars == 0 && !candidates.empty()) {
        // Taken only when no jar lies directly in the mods folder. The listing is sorted, so this
        // is the last name in byte order, and dropping the 7 characters of "fabric-" turns
        // "fabric-1.21.8" into the hint "1.21.8".
        folders.mods = candidates.back();
        folders.version_hint = to_valid_utf8(candidates.back().filename().native().substr(7));
    }
    // A profile with neither options nor configs of its own is taken to use the global .minecraft.
    // If that folder does not exist, `game` remains the profile itself.
    if (!is_regular(profile / "options.txt") && !is_dir(profile / "config")) {
        if (auto game = default_minecraft_dir(env); game && is_dir(*game)) folders.game = *game;
    }
    return folders;
}

}  // namespace corvanel
