/*
 * Builds a new instance from a game folder or a pack file and takes it apart again when a step
 * fails. import_instance_task unpacks a pack into the cache if needed, then import_from_launcher
 * reserves and marks an instance folder, lets populate_import fill it, and clears the mark. Each
 * of the two outer layers removes what it made itself: the instance folder on failure, the
 * unpacked copy in either case. File work is sent to the HTTP client's blocking pool, and the
 * coroutines await it. remove_abandoned_imports handles what a killed process could not clean up.
 */
#include "core/packs/import.hpp"

#include <unistd.h>

#include "core/archive/unpack.hpp"
#include "core/archive/zip_reader.hpp"
#include "core/content/contents.hpp"
#include "core/game/install.hpp"
#include "core/game/startable.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "core/packs/import_sources.hpp"
#include "core/packs/mod_matching.hpp"
#include "core/packs/pack_kind.hpp"
#include "core/support/files.hpp"
#include "core/support/paths.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// 16 MiB, the limit handed to the reader for the pack's own JSON files.
constexpr std::uint64_t description_limit = 16u << 20;

Status copy_one_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(system_error(ec).add_context("copy " + from.string()));
    return {};
}

struct GameFolders {
    fs::path mods;
    fs::path game;
};

// Finds where the mods and the other game files lie. A source without a "mods" folder is taken as
// the mods folder itself, so a bare folder of jars can be imported too. With no known launcher the
// comparison is false and the general layout applies.
GameFolders game_folders(const fs::path& source, std::optional<SourceLauncher> launcher) {
    if (launcher == SourceLauncher::lunar) {
        LunarFolders lunar = lunar_profile_folders(source);
        return {lunar.mods, lunar.game};
    }
    fs::path mods = source / "mods";
    return {is_dir(mods) ? mods : source, source};
}

// Everything but the mods, in a fixed order; the lines for the player go into
// the returned result.
Result<ImportResult> copy_game_files(const fs::path& game, const fs::path& instance_dir, const ImportOptions& options) {
    ImportResult out;
    // Nothing means the folder was not asked for or does not exist; a number, even 0, means it was
    // copied. Resource and shader packs are reported only above 0, while config, schematics and
    // screenshots get a line even for 0 files. Names held back as login data are added to `out`.
    auto tree = [&](bool on, std::string_view folder) -> Result<std::optional<std::uint64_t>> {
        if (!on || !is_dir(game / folder)) return std::optional<std::uint64_t>();
        return std::optional<std::uint64_t>(
            TRY(copy_tree_skipping_login_data(game / folder, instance_dir / folder, out)));
    };
    if (auto n = TRY(tree(options.resourcepacks, "resourcepacks")); n && *n > 0)
        out.copied.push_back(std::to_string(*n) + " resource packs");
    if (auto n = TRY(tree(options.shaderpacks, "shaderpacks")); n && *n > 0)
        out.copied.push_back(std::to_string(*n) + " shader packs");
    if (auto n = TRY(tree(options.config, "config"))) out.copied.push_back(std::to_string(*n) + " config files");
    if (options.options && is_regular(game / "options.txt")) {
        TRY(copy_one_file(game / "options.txt", instance_dir / "options.txt"));
        out.copied.push_back("options.txt (game settings and key binds)");
    }
    if (options.servers && is_regular(game / "servers.dat")) {
        TRY(copy_one_file(game / "servers.dat", instance_dir / "servers.dat"));
        out.copied.push_back("servers.dat (server list)");
    }
    for (const std::string& world : options.worlds) {
        if (!is_plain_name(world)) continue;  // a world stays one folder inside "saves"
        fs::path folder = game / "saves" / world;
        // The "level.dat" file is what makes a folder count as a world. A chosen name without one
        // is passed over without a line, and the other worlds still get copied.
        if (!is_regular(folder / "level.dat")) continue;
        TRY(copy_dir_recursive(folder, instance_dir / "saves" / world));
        out.copied.push_back("world \"" + world + "\"");
    }
    if (auto n = TRY(tree(options.schematics, "schematics")))
        out.copied.push_back(std::to_string(*n) + " schematic files");
    if (auto n = TRY(tree(options.screenshots, "screenshots")))
        out.copied.push_back(std::to_string(*n) + " screenshots");
    if (is_regular(game / "optionsLC.txt"))
        out.notes.push_back("optionsLC.txt holds Lunar's own settings and was not imported.");
    return out;
}

// The three settings an own pack carries over.
void apply_own_pack_settings(InstanceMeta& meta, const std::optional<Json>& pack) {
    meta.graphics_preset.reset();
    if (!pack || !pack->is_object()) return;
    if (auto it = pack->find("window_mode"); it != pack->end() && it->is_string())
        meta.window_mode = it->get<std::string>();
    if (auto it = pack->find("corvanel_client"); it != pack->end() && it->is_boolean())
        meta.corvanel_client = it->get<bool>();
    if (auto it = pack->find("graphics_preset"); it != pack->end() && it->is_string())
        meta.graphics_preset = it->get<std::string>();
}

// Uses the context's own installer when one is set, otherwise the real installation, which needs
// the client. Both take the progress by reference; the shared pointer held in this coroutine keeps
// it alive until the wait ends.
Async<Result<InstanceSpec>> install_game_files(ImportContext context, fs::path instance_dir, std::string minecraft,
                                               TaskProgressPtr progress) {
    if (context.install_game) {
        auto installing = context.install_game(instance_dir, minecraft, *progress);
        co_return co_await std::move(installing);
    }
    if (!context.client) co_return fail("cannot build HTTP client");
    auto installing =
        install_with_meta(*context.client, context.data_dir, instance_dir, minecraft, *progress, context.endpoints);
    co_return co_await std::move(installing);
}

// Fills the new folder and saves its record last, so that until then it lists as nothing.
Async<Result<ImportResult>> populate_import(ImportContext context, NewInstanceFolder folder, fs::path source,
                                            std::optional<SourceLauncher> launcher, ImportOptions options,
                                            TaskProgressPtr progress, std::optional<PackFormat> pack_format,
                                            fs::path pack_root) {
    if (!context.client) co_return fail("cannot build HTTP client");
    asio::thread_pool& files = context.client->blocking_pool();
    ImportResult result;
    result.instance_id = folder.id;

    auto installing = install_game_files(context, folder.dir, options.minecraft, progress);
    // The installation comes first because the record is built from the Minecraft and loader
    // versions in the returned specification, and the mod matching below works on that record.
    CO_TRY_AWAIT(InstanceSpec spec, std::move(installing));
    InstanceMeta meta =
        new_instance_meta(folder.id, options.name, spec, "import", options.memory_mb, std::nullopt, context.clock());
    GameFolders folders = game_folders(source, launcher);
    ModrinthClient modrinth = modrinth_client(context.client, context.endpoints);

    if (options.mods) {
        // Works on both the record and the result, so it has to finish before the record is saved.
        // A failure here ends the import, unlike the later identify_content, whose outcome is
        // dropped.
        auto matching = match_mods_with_modrinth(folders.mods, folder.dir, modrinth, meta, result, *progress);
        CO_CHECK_AWAIT(std::move(matching));
    }
    set_task_step(*progress, "Copying files");
    // The lambda takes copies of the paths and options, so the pool thread does not reach into
    // this coroutine's variables.
    auto copying = offload(
        files, [game = folders.game, dir = folder.dir, options] { return copy_game_files(game, dir, options); });
    CO_TRY_AWAIT(ImportResult copied, std::move(copying));
    append(result, std::move(copied));

    auto identifying = identify_content(folder.dir, modrinth, meta);
    (void)co_await std::move(identifying);  // fewer references, still a whole instance

    // An own pack's settings go into the one save, so a saved instance is never reported as failed.
    bool own_pack = pack_format == PackFormat::corvanel;
    if (own_pack) {
        // Read from the root of the unpacked pack and not from `source`, which may be a folder
        // further down.
        auto reading = offload(files, [path = pack_root / "corvanel-pack.json"] {
            return Result<std::optional<Json>>(read_json_file(path, description_limit));
        });
        CO_TRY_AWAIT(std::optional<Json> pack, std::move(reading));
        apply_own_pack_settings(meta, pack);
    }
    auto saving = offload(files, [dir = folder.dir, meta] { return save_instance_meta(dir, meta); });
    CO_CHECK_AWAIT(std::move(saving));
    if (own_pack) result.copied.push_back("Corvanel settings (window mode, client, graphics preset)");
    co_return result;
}

// Lists a CurseForge pack's files as skipped, with a hint where to get them. The count comes from
// the manifest's "files" array, and a missing or malformed one gives 0 and so no lines. The names
// come from another file and may differ in number, so the shorter side decides: 5 files with 3
// names give 3 lines, 5 files with no names give "CurseForge mod 1" to "CurseForge mod 5".
void add_curseforge_only_mods(ImportResult& result, const fs::path& pack_root, std::string_view web_host) {
    std::uint64_t count = 0;
    if (auto manifest = read_json_file(pack_root / "manifest.json", description_limit);
        manifest && manifest->is_object())
        if (auto files = manifest->find("files"); files != manifest->end() && files->is_array()) count = files->size();
    std::vector<std::string> names = curseforge_mod_names(pack_root, count);
    std::string reason = "A CurseForge download: add it from " + std::string(web_host) + " or find it in Browse";
    for (std::uint64_t i = 0; i < count && i < names.size(); ++i) result.skipped.emplace_back(names[i], reason);
}

// A pack laid out in the cache. `temp` is the whole copy, which the receiver has to remove;
// `source` is the game folder, either `temp` itself or a folder below it.
struct UnpackedPack {
    fs::path temp;
    fs::path source;
    PackFormat format = PackFormat::game_folder;
    std::uint64_t unsafe_entries = 0;
};

// The game folder inside the unpacked pack: one plain name per component, so
// it never lies outside the unpacked copy.
std::optional<fs::path> game_folder_inside(const fs::path& temp, std::string_view prefix) {
    fs::path folder = temp;
    std::size_t start = 0;
    while (start < prefix.size()) {
        // For the last part the search finds no slash, and the minimum turns that into the end of
        // the prefix.
        std::size_t end = std::min(prefix.find('/', start), prefix.size());
        std::string_view part = prefix.substr(start, end - start);
        start = end + 1;
        if (part.empty() && start >= prefix.size()) break;
        if (part.empty() || part == "." || part == ".." || part.find('\0') != part.npos) return std::nullopt;
        folder /= std::string(part);
    }
    return folder;
}

// Makes "<base>", else "<base>-2", "<base>-3"…: never a folder that already exists.
Result<fs::path> create_exclusive_dir(const fs::path& base) {
    for (std::uint64_t n = 1;; ++n) {
        fs::path candidate = base;
        if (n > 1) candidate += "-" + std::to_string(n);
        std::error_code ec;
        // Checking and creating are one step, so two imports cannot both get the same folder.
        // False without an error means that a folder of this name is there already, and the next
        // number is tried. A real error, such as a missing parent, ends the loop.
        if (fs::create_directory(candidate, ec)) return candidate;
        if (ec) return fail(system_error(ec).add_context("create " + candidate.string()));
    }
}

// Where a pack file is unpacked while it is imported: cache/import-<pid>-<now>.
fs::path unpacked_pack_base(const fs::path& data_dir, std::uint64_t now) {
    return data_dir / "cache" / ("import-" + std::to_string(::getpid()) + "-" + std::to_string(now));
}

Result<UnpackedPack> unpack_pack_file(const fs::path& file, const fs::path& data_dir, std::uint64_t now,
                                      const UnpackLimits& limits) {
    // The kind is found before any folder is made, so a file that is no pack leaves nothing to
    // remove. The inner block closes the archive before unpack_zip opens the file by its path.
    PackKind kind;
    {
        ZipArchive archive = TRY(open_zip_file(file, "This is not a pack file"));
        std::vector<std::string> names = archive.raw_entry_names();
        // Some archives use backslashes as separators; with one form the kind detection needs to
        // look for "/" only.
        for (auto& name : names) std::replace(name.begin(), name.end(), '\\', '/');
        kind = detect_pack_kind(archive, names);
    }
    UnpackedPack pack;
    pack.format = kind.format;
    TRY(create_dirs(data_dir / "cache"));
    pack.temp = TRY(create_exclusive_dir(unpacked_pack_base(data_dir, now)));
    auto unpacked = unpack_zip(file, pack.temp, limits);
    std::optional<fs::path> source = game_folder_inside(pack.temp, kind.prefix);
    // Both failures share one cleanup, since the caller learns the path of the copy only on
    // success. When both occur, the unpacking error is the one reported.
    if (!unpacked || !source) {
        remove_quietly(pack.temp);
        if (!unpacked) return fail(std::move(unpacked).error());
        return fail("the pack's game folder lies outside it: " + kind.prefix);
    }
    pack.unsafe_entries = unpacked->unsafe_entries;
    pack.source = std::move(*source);
    return pack;
}

// The whole import of a game folder (`source`) whose pack files lie in
// `pack_root`; `pack_format` is the unpacked pack's kind, none for a folder.
Async<Result<ImportResult>> import_from_launcher(ImportContext context, fs::path source,
                                                 std::optional<SourceLauncher> launcher, ImportOptions options,
                                                 TaskProgressPtr progress, std::optional<PackFormat> pack_format,
                                                 fs::path pack_root) {
    if (!context.client) co_return fail("cannot build HTTP client");
    asio::thread_pool& files = context.client->blocking_pool();
    // Reserved exclusively: a second import of the same name takes the next id.
    // Marked until it is whole, so the leftover of a killed import is known for one.
    auto reserving = offload(files, [data_dir = context.data_dir, name = options.name]() -> Result<NewInstanceFolder> {
        NewInstanceFolder folder = TRY(create_instance_folder(data_dir, name));
        if (auto marked = mark_import_started(folder.dir); !marked) {
            remove_quietly(folder.dir);
            return fail(std::move(marked).error());
        }
        return folder;
    });
    CO_TRY_AWAIT(NewInstanceFolder folder, std::move(reserving));

    auto populating = populate_import(context, folder, source, launcher, options, progress, pack_format, pack_root);
    // The outcome is kept instead of returned at once: populate_import does not remove the folder
    // on failure, so every failure has to pass the removal below.
    auto result = co_await std::move(populating);
    // The mark goes only after the record is saved. If it cannot be cleared, the import counts as
    // failed and the folder is removed, because a folder still marked would be taken for a
    // leftover.
    if (result) {
        auto finishing = offload(files, [dir = folder.dir] { return mark_import_finished(dir); });
        if (auto finished = co_await std::move(finishing); !finished) result = fail(std::move(finished).error());
    }
    if (!result) {
        auto removing = offload(files, [dir = folder.dir] {
            remove_quietly(dir);
            return Status{};
        });
        (void)co_await std::move(removing);
        co_return fail(std::move(result).error());
    }
    // Reads files of the unpacked pack, so the caller must keep that copy until this coroutine has
    // ended.
    if (pack_format == PackFormat::curseforge)
        add_curseforge_only_mods(*result, pack_root, context.endpoints.curseforge_web_host);
    co_return std::move(*result);
}

}  // namespace

void remove_abandoned_imports(const fs::path& data_dir) {
    constexpr std::string_view prefix = "import-";
    std::error_code ec;
    // A cache folder that cannot be opened sets `ec` and skips the loop, but the instance folders
    // are still looked through afterwards.
    for (fs::directory_iterator it(data_dir / "cache", ec), end; !ec && it != end; it.increment(ec)) {
        // Kept in a variable because `name` is only a view into its text.
        const fs::path file_name = it->path().filename();
        std::string_view name = file_name.native();
        if (!name.starts_with(prefix)) continue;
        name.remove_prefix(prefix.size());
        auto pid = pid_of_name(name.substr(0, name.find('-')));
        std::error_code type_ec;
        // Only a real folder named "import-", a process id, "-" and more is removed, and only when
        // that process is gone. This process counts as running, so its own unpacked packs stay. A
        // link of such a name is left alone, as its target is not followed.
        if (!pid || name.find('-') == name.npos || process_alive(*pid) ||
            !fs::is_directory(it->symlink_status(type_ec)))
            continue;
        remove_quietly(it->path());
    }
    remove_abandoned_import_folders(data_dir);
}

Async<Result<Json>> import_instance_task(ImportContext context, std::string from, std::string launcher,
                                         ImportOptions options, TaskProgressPtr progress) {
    if (!context.client) co_return fail("cannot build HTTP client");
    // Refused before the pack is unpacked: such an instance could never start.
    if (auto startable = check_startable_minecraft(options.minecraft); !startable)
        co_return ::tl::unexpected(std::move(startable).error());
    asio::thread_pool& files = context.client->blocking_pool();
    fs::path path = from;
    std::error_code ec;
    fs::file_status status = fs::status(path, ec);
    std::optional<UnpackedPack> pack;
    // A regular file is treated as a pack and a folder is used in place. A path whose status
    // cannot be read counts as not existing and gets the same message.
    if (fs::is_regular_file(status)) {
        auto unpacking =
            offload(files, [path, data_dir = context.data_dir, now = context.clock(), limits = context.unpack_limits] {
                return unpack_pack_file(path, data_dir, now, limits);
            });
        CO_TRY_AWAIT(pack, std::move(unpacking));
    } else if (!fs::exists(status)) {
        // Nothing to bring across: better said now than as an empty instance.
        co_return fail(std::string(folder_does_not_exist));
    }

    // For a pack, `source` lies inside `root`; for a folder both are the given path and `format`
    // is empty, which turns off the steps meant for packs.
    fs::path source = pack ? pack->source : path;
    fs::path root = pack ? pack->temp : path;
    std::optional<PackFormat> format = pack ? std::optional(pack->format) : std::nullopt;
    // A pack file's source names its pack kind, no launcher.
    auto importing =
        import_from_launcher(context, source, source_launcher_named(launcher), options, progress, format, root);
    // Checked only after the removal below, so the unpacked copy goes on success and on failure
    // alike. A failed removal does not change the outcome.
    auto result = co_await std::move(importing);
    if (pack) {
        auto removing = offload(files, [temp = pack->temp] {
            remove_quietly(temp);
            return Status{};
        });
        (void)co_await std::move(removing);
    }
    if (!result) co_return fail(std::move(result).error());
    if (pack && pack->unsafe_entries > 0)
        result->notes.push_back(std::to_string(pack->unsafe_entries) +
                                " entries of the pack had unsafe paths and were left out.");
    Json reply = Json::object();
    reply["import"] = import_result_to_json(*result);
    reply["instance_id"] = result->instance_id;
    co_return reply;
}

}  // namespace corvanel
