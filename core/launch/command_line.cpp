/*
 * Turns an installed instance into a running Java process. The stored spec is loaded, then the
 * managed Java and the indexed game files are checked, and only after that are the classpath, the
 * placeholder table and the argument list built from it. Arguments go in a fixed order: launcher
 * flags, launcher properties, extra JVM arguments, the version's JVM arguments, the main class,
 * the version's game arguments and extra game arguments. A failure at any step returns before a
 * process exists. Clock readings at the start, after the checks and just before the spawn let the
 * caller time the phases.
 */
#include "core/launch/command_line.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/game/java.hpp"
#include "core/net/endpoints.hpp"
#include "core/support/digest.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

std::string display(const fs::path& path) { return to_valid_utf8(path.string()); }

// Compares whole path components, so /data/runtimes-old is not inside /data/runtimes, while
// /data/runtimes itself is. The disk is not consulted.
bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (const auto& part : folder) {
        // A folder written with a trailing slash ends in an empty component, which would otherwise
        // match nothing in `path`.
        if (part.empty()) continue;
        if (p == path.end() || *p != part) return false;
        ++p;
    }
    return true;
}

Error changed_since_install(const IndexedFile& entry) {
    return Error(entry.path.string() + " changed since install; run install again", ErrorKind::game_files_damaged);
}

// An instance without its instance.json cannot start until its game files
// are installed, which a repair does.
Error never_installed_is_damaged(Error error) {
    // Other error kinds pass through unchanged, so only an absent instance.json is reported as
    // damaged game files.
    if (error.kind() == ErrorKind::not_found) error.set_kind(ErrorKind::game_files_damaged);
    return error;
}

Result<std::string> join_classpath(const std::vector<fs::path>& entries) {
    std::string out;
    for (const auto& entry : entries) {
        auto text = entry.string();
        // Java splits the classpath at ':', so an entry such as /games/a:b.jar would be read as
        // two paths.
        if (text.find(':') != std::string::npos) return fail("a classpath entry contains the path separator");
        if (!out.empty()) out += ':';
        out += text;
    }
    return to_valid_utf8(out);
}

// Finds the index file among the installed files and goes up two folders: for asset index "17",
// /data/assets/indexes/17.json gives /data/assets. A path too short to have both folders is an
// error.
Result<fs::path> assets_root_of(const InstanceSpec& spec) {
    auto wanted = spec.asset_index + ".json";
    auto below = "/" + wanted;
    for (const auto& entry : spec.index) {
        // Matched on the text first: a path is built only for the one entry.
        if (entry.path.text != wanted && !ends_with(entry.path.text, below)) continue;
        fs::path path = entry.path.to_path();
        if (path.filename() != wanted) continue;
        auto folder = path.parent_path();
        if (!path.has_parent_path() || !folder.has_parent_path()) return fail("bad asset index path");
        return folder.parent_path();
    }
    return fail("asset index not in file index");
}

// The launcher's class-data-sharing flags need a JVM that makes its own archive.
constexpr std::uint32_t app_cds_min_major = 19;

// The Java flags the launcher puts before its own properties: compact object
// headers (Java 25 on), the heap and the collector for this Java major.
std::vector<std::string> java_flags(std::uint32_t java_major, std::uint32_t memory_mb, const std::string& gc) {
    std::vector<std::string> out;
    // Compact object headers are a regular option from Java 25; an older JVM may refuse to start
    // on the flag.
    if (java_major > 24) out.emplace_back("-XX:+UseCompactObjectHeaders");
    out.push_back("-Xmx" + std::to_string(memory_mb) + "M");
    // ZGC is generational by default from Java 23, so the extra flag is needed only for 21 and 22.
    // A "zgc" request on an older or unknown Java (major 0) falls through to G1.
    if (gc == "zgc" && java_major >= 23) {
        out.emplace_back("-XX:+UseZGC");
    } else if (gc == "zgc" && java_major >= 21) {
        out.insert(out.end(), {"-XX:+UseZGC", "-XX:+ZGenerational"});
    } else {
        // G1NewSizePercent is an experimental option, which the JVM accepts only with the unlock
        // flag in front of it.
        out.insert(out.end(), {"-XX:+UnlockExperimentalVMOptions", "-XX:+UseG1GC", "-XX:G1NewSizePercent=20",
                               "-XX:G1ReservePercent=20", "-XX:MaxGCPauseMillis=50", "-XX:G1HeapRegionSize=32M"});
    }
    return out;
}

// Checks the files of the instance's game-file index. Unchanged lengths and times pass
// without a read; a changed time costs one SHA-1, and a match stores the new
// time (in one save of instance.json, only when something changed).
Status verify_game_files(const fs::path& instance_dir, InstanceSpec& spec) {
    // Times are changed in a copy, so a check that fails part way stores nothing.
    auto index = spec.index;
    bool changed = false;
    for (auto& entry : index) {
        struct stat info;
        if (::stat(entry.path.c_str(), &info) != 0) {
            Error e = errno_error(errno);
            e.add_context("missing " + entry.path.string() + "; run install again");
            e.set_kind(ErrorKind::game_files_damaged);
            return tl::unexpected(std::move(e));
        }
        // Length is compared first because it needs no read: a file of another size fails here
        // without being hashed.
        if (static_cast<std::uint64_t>(info.st_size) != entry.size) return tl::unexpected(changed_since_install(entry));
        auto mtime = mtime_ms_of(info);
        if (mtime == entry.mtime_ms) continue;
        // Without a stored hash a changed time cannot be cleared, so the entry counts as changed.
        if (!entry.sha1) return tl::unexpected(changed_since_install(entry));
        auto actual = file_digest_hex(HashKind::sha1, entry.path.to_path());
        if (!actual || !digest_matches(ExpectedHash::sha1(*entry.sha1), *actual))
            return tl::unexpected(changed_since_install(entry));
        entry.mtime_ms = mtime;
        changed = true;
    }
    if (!changed) return {};
    // Reached only when every entry passed, so the new times are stored together and the next
    // start can skip the hashing.
    spec.index = std::move(index);
    return save_instance_spec(instance_dir, spec);
}

}  // namespace

Placeholders launch_placeholders(const fs::path& instance_dir, const InstanceSpec& spec, const LaunchAccount& account,
                                 const fs::path& assets_root, const std::string& classpath) {
    return Placeholders{
        {"auth_player_name", account.name},
        {"version_name", spec.minecraft},
        {"game_directory", display(instance_dir)},
        {"assets_root", display(assets_root)},
        {"assets_index_name", spec.asset_index},
        {"auth_uuid", account.uuid},
        {"auth_access_token", account.access_token},
        {"clientid", "0"},
        {"auth_xuid", "0"},
        {"user_type", "msa"},
        {"version_type", spec.version_type},
        {"natives_directory", display(instance_dir / "natives")},
        {"launcher_name", "corvanel"},
        {"launcher_version", launcher_version()},
        {"classpath", classpath},
        {"classpath_separator", ":"},
        {"resolution_width", "1280"},
        {"resolution_height", "720"},
    };
}

// Inserted values are not scanned again, so a "${" inside one stays literal. With resolution_width
// known and "nope" not, "${resolution_width}x${nope}" becomes "1280x${nope}".
std::string expand_placeholders(std::string_view arg, const Placeholders& table) {
    std::string out;
    std::size_t cursor = 0;
    while (true) {
        auto open = arg.find("${", cursor);
        if (open == std::string_view::npos) break;
        auto close = arg.find('}', open + 2);
        if (close == std::string_view::npos) break;
        auto found = table.find(arg.substr(open + 2, close - open - 2));
        // `cursor` still points before the unknown placeholder here, so the append after the loop
        // carries it over unchanged with the rest.
        if (found == table.end()) break;
        out.append(arg.substr(cursor, open - cursor));
        out += found->second;
        cursor = close + 1;
    }
    out.append(arg.substr(cursor));
    return out;
}

Result<LaunchedGame> start_game(const fs::path& instance_dir, const LaunchOptions& options) {
    LaunchedGame game;
    game.started_ms = options.clock();
    auto spec = TRY(load_instance_spec(instance_dir).map_error(never_installed_is_damaged));

    // Only a Java below the data folder's "runtimes" is checked for missing files; one installed
    // elsewhere is not the launcher's to repair.
    if (inside(spec.java, options.data_dir / "runtimes") && !java_home_intact(spec.java))
        return fail("Java in " + spec.java.string() + " is missing files; run install again",
                    ErrorKind::game_files_damaged);

    // May update the times in `spec` and save it, so it runs before anything is derived from the
    // spec.
    TRY(verify_game_files(instance_dir, spec));
    game.checked_ms = options.clock();

    auto classpath = TRY(join_classpath(spec.classpath));
    auto assets_root = TRY(assets_root_of(spec));
    auto table = launch_placeholders(instance_dir, spec, options.account, assets_root, classpath);

    fs::path java = spec.java;
    std::string java_version = spec.java_version;
    if (options.java_override) {
        java = *options.java_override;
        auto info = describe_java(java);
        // If the override cannot be described, the version stays empty and the major becomes 0,
        // which selects the G1 flags and leaves class data sharing off.
        java_version = info ? info->version : std::string();
    }
    auto major = version_major(java_version).value_or(0);

    std::vector<std::string> args = java_flags(major, options.memory_mb, options.gc);
    // Only a JVM that creates its own archive takes these flags; Java 17 refuses them.
    if (options.app_cds && major >= app_cds_min_major) {
        auto folder = instance_dir / ".cache" / "appcds";
        TRY(create_dirs(folder));
        game.appcds_archive = folder / ("java-" + spec.java_version + ".jsa");
        args.emplace_back("-XX:+AutoCreateSharedArchive");
        args.push_back("-XX:SharedArchiveFile=" + game.appcds_archive->string());
    }
    args.push_back("-Dfabric.gameJarPath=" + spec.game_jar.string());
    args.push_back(std::string("-Dcorvanel.launcher=") + launcher_version());
    args.push_back("-Dcorvanel.online=" + options.online_base);
    if (options.marks_file) args.push_back("-Dcorvanel.bench.out=" + options.marks_file->string());
    // Placed after the launcher's flags because the JVM takes the last of repeated options: an
    // extra -Xmx8192M wins over the -Xmx4096M above. These are passed as written, without
    // placeholder expansion.
    args.insert(args.end(), options.extra_jvm_args.begin(), options.extra_jvm_args.end());
    for (const auto& arg : spec.jvm_args) args.push_back(expand_placeholders(arg, table));
    // Java treats what comes before the main class as its own options and hands what follows to
    // the game, so nothing may move across this line.
    args.push_back(spec.main_class);
    for (const auto& arg : spec.game_args) args.push_back(expand_placeholders(arg, table));
    args.insert(args.end(), options.extra_game_args.begin(), options.extra_game_args.end());

    SpawnRequest request{java, std::move(args), options.env, instance_dir};
    game.spawned_ms = options.clock();
    auto child = spawn_process(request);
    // The Java path is added to the error, since a bare system message would not tell which
    // executable failed to start.
    if (!child) return fail(std::move(child.error().add_context("start " + java.string())));
    game.child = std::move(*child);
    game.java_version = std::move(spec.java_version);
    return game;
}

}  // namespace corvanel
