/*
 * Turns a version manifest, a Fabric profile and an asset index into a list of downloads and then
 * into the instance's launch specification. prepare_game_files drives the run: the plan functions
 * fill one shared InstallPlan with checked paths, the downloads are fetched, and only then are the
 * files examined and the specification saved. A failure before that ends the run without saving
 * it, though documents written earlier stay on disk. The two install functions at the end differ
 * only in where the request's values come from.
 */
#include "core/game/install.hpp"

#include <sys/stat.h>

#include <set>

#include "core/game/fabric.hpp"
#include "core/game/game_paths.hpp"
#include "core/game/java_install.hpp"
#include "core/game/libraries.hpp"
#include "core/game/mojang.hpp"
#include "core/instances/instance.hpp"
#include "core/net/download.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// Used when the version JSON names no Java version.
constexpr std::uint32_t default_java_major = 21;

// What one run has gathered so far.
struct InstallPlan {
    // Shared by both library passes: the first library to insert its key is planned, and later
    // ones with that key are dropped.
    std::set<std::string> library_keys;
    // Moved away when the download starts, so whatever is needed from it later must be taken out
    // before.
    std::vector<DownloadItem> downloads;
    // In planning order, Fabric's libraries before Mojang's.
    std::vector<fs::path> classpath;
    // Hashes already planned, since several asset names may point to one object.
    std::set<std::string> asset_hashes;
    // The objects' paths again, because `downloads` is gone by the time the files are indexed.
    std::vector<fs::path> asset_objects;
};

// Lets callers join with one "/": "base//" becomes "base". Text made only of slashes ends up
// empty.
std::string without_trailing_slashes(std::string text) {
    while (text.ends_with('/')) text.pop_back();
    return text;
}

// A library's repository: the https web, or the Fabric maven the build names.
Status check_library_base(const std::string& name, const std::string& base, const std::string& fabric_maven) {
    // Both addresses arrive without trailing slashes, so the comparison does not depend on how
    // they were written. The second test lets a configured maven use another scheme.
    if (base.starts_with("https://") || base == fabric_maven) return {};
    return fail("Fabric library " + name + " is not served over https: " + base);
}

// The last component of the folder's path as text; "" when there is none.
std::string spec_name(const fs::path& instance_dir) {
    fs::path path = instance_dir;
    // A path ending in a slash has no filename: "/data/one/" is first cut to "/data/one", which
    // gives "one". The root gives "".
    if (!path.has_filename()) path = path.parent_path();
    fs::path last = path.filename();
    if (last == "." || last == "..") return "";
    return to_valid_utf8(last.native());
}

Status write_document(const fs::path& path, const std::string& bytes) {
    AtomicWriteOptions options;
    // The folder versions/<id> may not exist yet on a first install.
    options.create_parents = true;
    return write_file_atomic(path, bytes, options);
}

// The digest of a library's ".sha1" file, when there is a readable one.
Async<std::optional<std::string>> published_sha1(const HttpClient& client, std::string url) {
    // A failed fetch becomes "no digest" rather than an error, so a repository without such files
    // does not stop the run.
    auto fetching = http_get_bytes(client, url + ".sha1", small_reply_limit);
    auto body = co_await std::move(fetching);
    if (!body) co_return std::nullopt;
    co_return first_token_lowercase(*body);
}

Async<Status> plan_fabric_libraries(const HttpClient& client, const LoaderProfile& profile, const fs::path& data_dir,
                                    std::string fabric_maven, InstallPlan& plan) {
    fabric_maven = without_trailing_slashes(fabric_maven);
    for (const Library& library : profile.libraries) {
        // Inserting claims the key and tests it in one step; a repeated key skips the library
        // before any request is made for it.
        if (!plan.library_keys.insert(maven_key(library.name)).second) continue;
        auto path = CO_TRY(maven_path(library.name));
        // The path is derived from a name in the fetched profile, so it is checked like any path
        // given outright.
        CO_TRY(check_library_path(path));
        // A library without its own repository comes from the configured maven.
        std::string base = without_trailing_slashes(library.url.value_or(fabric_maven));
        CO_TRY(check_library_base(library.name, base, fabric_maven));
        std::string url = base + "/" + path;
        ExpectedHash hash = ExpectedHash::none();
        // The extra request for a published digest is made only when the profile carries none. If
        // that finds nothing either, the hash stays none and the file gets no SHA-1 in the index
        // later.
        if (library.sha1) {
            hash = ExpectedHash::sha1(*library.sha1);
        } else {
            auto asking = published_sha1(client, url);
            auto published = co_await std::move(asking);
            if (published) hash = ExpectedHash::sha1(*published);
        }
        fs::path dest = library_file_path(data_dir, path);
        plan.downloads.push_back(DownloadItem{url, dest, library.size, std::move(hash)});
        plan.classpath.push_back(dest);
    }
    co_return Status{};
}

Status plan_mojang_libraries(const VersionJson& version, const fs::path& data_dir, InstallPlan& plan) {
    for (const Library& library : version.libraries) {
        if (library.rules && !rules_allow(*library.rules, true)) continue;
        if (!library.downloads || !library.downloads->artifact) continue;
        const FileRef& artifact = *library.downloads->artifact;
        // Claimed only after the rules and artifact tests, so a skipped entry cannot block a later
        // one with the same key. If Fabric's pass already holds the key, Mojang's copy is neither
        // downloaded nor put on the classpath.
        if (!plan.library_keys.insert(maven_key(library.name)).second) continue;
        // The document's own path wins over the one derived from the name; either must pass the
        // check below.
        std::string path = artifact.path ? *artifact.path : TRY(maven_path(library.name));
        TRY(check_library_path(path));
        fs::path dest = library_file_path(data_dir, path);
        plan.downloads.push_back(DownloadItem{artifact.url, dest, artifact.size, ExpectedHash::sha1(artifact.sha1)});
        plan.classpath.push_back(dest);
    }
    return {};
}

Status plan_asset_objects(const AssetIndex& index, const fs::path& data_dir, const std::string& resources_base,
                          InstallPlan& plan) {
    std::string base = without_trailing_slashes(resources_base);
    for (const auto& [name, object] : index.objects) {
        if (plan.asset_hashes.contains(object.hash)) continue;
        // Comes before the hash is cut up or used in an address or path; a bad one fails the whole
        // plan.
        TRY(check_asset_hash(object.hash));
        plan.asset_hashes.insert(object.hash);
        // The address and the local path share one layout: a hash beginning "ab12" is fetched from
        // ab/<hash> and stored in objects/ab/<hash>.
        std::string prefix = object.hash.substr(0, 2);
        fs::path dest = asset_object_path(data_dir, object.hash);
        plan.downloads.push_back(
            DownloadItem{base + "/" + prefix + "/" + object.hash, dest, object.size, ExpectedHash::sha1(object.hash)});
        plan.asset_objects.push_back(dest);
    }
    return {};
}

// Order is kept, all of `first` and then all of `second`; `first` is taken by value and extended
// in place.
std::vector<std::string> joined(std::vector<std::string> first, const std::vector<std::string>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The installed-file entry of one path: its size and modification time from
// stat, and the expected SHA-1 when one is known. "missing <path>" over the
// system's error when the file cannot be examined.
Result<IndexedFile> indexed_file_entry(const fs::path& path, std::optional<std::string> sha1) {
    struct stat info {};
    // stat follows symbolic links, so size and time are those of the target.
    if (::stat(path.c_str(), &info) != 0)
        return fail(Error(errno_error(errno)).add_context("missing " + path.string()));
    return IndexedFile{path, static_cast<std::uint64_t>(info.st_size), mtime_ms_of(info), std::move(sha1)};
}

// Entries keep the order of `paths`. A path with no known digest gets an entry without one, but a
// file that cannot be examined fails the whole index.
Result<std::vector<IndexedFile>> collect_install_index(const std::vector<fs::path>& paths,
                                                       const std::map<fs::path, std::string>& sha1_by_path) {
    std::vector<IndexedFile> index;
    index.reserve(paths.size());
    for (const auto& path : paths) {
        std::optional<std::string> sha1;
        if (auto it = sha1_by_path.find(path); it != sha1_by_path.end()) sha1 = it->second;
        index.push_back(TRY(indexed_file_entry(path, std::move(sha1))));
    }
    return index;
}

}  // namespace

Status write_default_options(const fs::path& instance_dir) {
    fs::path options = instance_dir / "options.txt";
    std::error_code ec;
    // Looks at the link itself, so an options.txt that is a dangling link counts as present and is
    // left alone.
    if (fs::exists(fs::symlink_status(options, ec))) return {};
    TRY(create_dirs(instance_dir));
    return write_file_atomic(options, default_options_text);
}

Async<Result<InstanceSpec>> prepare_game_files(const HttpClient& http, GameFilesRequest request, TaskProgress& progress,
                                               Endpoints endpoints) {
    // These references point into `request`, which the coroutine holds by value, so they stay
    // valid across every wait.
    const fs::path& data_dir = request.data_dir;
    const std::string& minecraft = request.minecraft;
    const HttpClient* client = &http;
    asio::thread_pool& files_pool = http.blocking_pool();

    // The version: the manifest's entry, then its version JSON as received.
    set_task_step(progress, "Reading Minecraft " + minecraft);
    const std::string& manifest_url = endpoints.version_manifest_url;
    CO_TRY_AWAIT(auto manifest_bytes, http_get_bytes(*client, manifest_url));
    auto manifest =
        CO_TRY(parse_version_manifest(manifest_bytes).map_error(context("unexpected JSON from " + manifest_url)));
    // Points into `manifest.versions`, so the manifest must stay unchanged while `entry` is in
    // use.
    const ManifestEntry* entry = nullptr;
    for (const auto& candidate : manifest.versions) {
        if (candidate.id == minecraft) {
            entry = &candidate;
            break;
        }
    }
    if (!entry) co_return fail("unknown Minecraft version " + minecraft);
    CO_TRY_AWAIT(auto version_bytes, http_get_bytes(*client, entry->url));
    // Tested on the raw bytes before parsing. The same bytes are written below, so the stored file
    // matches the manifest's hash too.
    if (!hash_matches(ExpectedHash::sha1(entry->sha1), version_bytes))
        co_return fail("version JSON for " + minecraft + " does not match the manifest hash");
    auto version = CO_TRY(parse_game_version_json(version_bytes).map_error(context("unexpected version JSON")));
    // From here on the document's own id names the files, not the requested text, so it has to be
    // checked first.
    CO_TRY(check_plain_id("version id", version.id));
    // `version_bytes` can be captured by reference because the coroutine waits for the write to
    // finish.
    CO_CHECK_AWAIT(offload(files_pool, [path = version_json_path(data_dir, version.id), &version_bytes] {
        return write_document(path, version_bytes);
    }));

    // The loader: the one asked for, else the first stable one listed; then its profile.
    set_task_step(progress, "Reading Fabric");
    std::string loader;
    // A loader that was asked for skips the list, so the profile request below is the first to use
    // it.
    if (request.fabric_loader) {
        loader = *request.fabric_loader;
    } else {
        CO_TRY_AWAIT(auto loaders, fetch_fabric_loaders(*client, endpoints.fabric_meta, minecraft));
        auto stable = first_stable_loader(loaders);
        if (!stable) co_return fail("no stable Fabric loader for Minecraft " + minecraft);
        loader = *stable;
    }
    CO_TRY_AWAIT(auto profile_bytes,
                 http_get_bytes(*client, fabric_profile_url(endpoints.fabric_meta, minecraft, loader)));
    auto profile = CO_TRY(parse_fabric_profile(profile_bytes).map_error(context("unexpected Fabric profile JSON")));
    CO_TRY(check_plain_id("Fabric profile id", profile.id));
    CO_CHECK_AWAIT(offload(files_pool, [path = version_json_path(data_dir, profile.id), &profile_bytes] {
        return write_document(path, profile_bytes);
    }));

    // Libraries (Fabric's first, so they win a shared key), the client jar off the classpath.
    InstallPlan plan;
    // Must run before the Mojang pass, as the order of the two calls decides who gets a shared
    // key.
    CO_CHECK_AWAIT(plan_fabric_libraries(*client, profile, data_dir, endpoints.fabric_maven, plan));
    CO_TRY(plan_mojang_libraries(version, data_dir, plan));
    fs::path game_jar = version_jar_path(data_dir, version.id);
    const FileRef& client_jar = version.downloads.client;
    plan.downloads.push_back(
        DownloadItem{client_jar.url, game_jar, client_jar.size, ExpectedHash::sha1(client_jar.sha1)});

    // The asset index (fetched apart, not counted), then its objects.
    const FileRef& index_ref = version.asset_index;
    // The id is optional in a FileRef, but here it names the index file and goes into the
    // specification.
    if (!index_ref.id) co_return fail("asset index without id");
    CO_TRY(check_plain_id("asset index id", *index_ref.id));
    fs::path index_path = asset_index_path(data_dir, *index_ref.id);
    std::vector<DownloadItem> index_item{
        DownloadItem{index_ref.url, index_path, index_ref.size, ExpectedHash::sha1(index_ref.sha1)}};
    // The index has to be on disk before the objects can be planned, since their hashes and sizes
    // are read from it.
    CO_CHECK_AWAIT(download_file(*client, std::move(index_item)));
    CO_TRY_AWAIT(auto index_bytes, offload(files_pool, [index_path] { return read_file(index_path); }));
    auto asset_index = CO_TRY(parse_asset_index(index_bytes).map_error(context("bad asset index")));
    CO_TRY(plan_asset_objects(asset_index, data_dir, endpoints.resources_base, plan));

    // Java: the player's own program as it is, else the Temurin runtime of the version's major.
    std::uint32_t major = version.java_version ? version.java_version->major_version : default_java_major;
    set_task_step(progress, "Getting Java " + std::to_string(major));
    JavaInfo java;
    if (request.java_override) {
        java = CO_TRY(describe_java(*request.java_override));
    } else {
        CO_TRY_AWAIT(java, install_java(*client, data_dir, major, endpoints.adoptium_api));
    }

    // Built before the download list is moved away. Items without a SHA-1 are left out, and the
    // asset index is added by hand because it was never in that list.
    std::map<fs::path, std::string> sha1_by_path;
    for (const auto& item : plan.downloads)
        if (item.hash.kind == HashKind::sha1) sha1_by_path.insert_or_assign(item.dest, item.hash.hex);
    sha1_by_path.insert_or_assign(index_path, index_ref.sha1);

    set_task_step(progress, "Downloading Minecraft " + minecraft);
    // Moves only the list; the plan's classpath and asset paths are still used below.
    CO_CHECK_AWAIT(download_files(*client, std::move(plan.downloads), progress, game_files_limit));

    InstanceSpec spec;
    spec.name = spec_name(request.instance_dir);
    spec.minecraft = version.id;
    spec.version_type = version.type;
    spec.fabric_loader = loader;
    spec.java = java.path;
    spec.java_version = java.version;
    spec.main_class = profile.main_class;
    spec.classpath = plan.classpath;
    spec.game_jar = game_jar;
    // The version's arguments come before the profile's, here and for the game arguments.
    spec.jvm_args =
        joined(flatten_arguments(version.arguments.jvm, true), flatten_arguments(profile.arguments.jvm, true));
    spec.game_args =
        joined(flatten_arguments(version.arguments.game, true), flatten_arguments(profile.arguments.game, true));
    spec.asset_index = *index_ref.id;

    // Everything the specification indexes: 3 libraries and 2 asset objects give 3 + 1 + 1 + 2 = 7
    // entries, with the client jar and asset index between them.
    std::vector<fs::path> indexed = plan.classpath;
    indexed.push_back(game_jar);
    indexed.push_back(index_path);
    indexed.insert(indexed.end(), plan.asset_objects.begin(), plan.asset_objects.end());
    // The work touches many files, so it runs on the blocking pool. Saving comes last: a file
    // missing from the index fails before the specification is written. `spec` is a copy that the
    // lambda completes and hands back, while the captured references live in the waiting
    // coroutine.
    CO_TRY_AWAIT(spec, offload(files_pool, [&request, &indexed, &sha1_by_path, spec]() mutable -> Result<InstanceSpec> {
                     TRY(write_default_options(request.instance_dir));
                     spec.index = TRY(collect_install_index(indexed, sha1_by_path));
                     TRY(save_instance_spec(request.instance_dir, spec));
                     return spec;
                 }));
    co_return spec;
}

Async<Result<InstanceSpec>> install_instance(const HttpClient& client, fs::path data_dir, fs::path instance_dir,
                                             TaskProgress& progress, Endpoints endpoints) {
    // A task body runs on the blocking pool, so reading the record here holds no network thread.
    auto meta = CO_TRY(load_instance_meta(instance_dir));
    GameFilesRequest request{data_dir, instance_dir, meta.minecraft, std::nullopt, meta.java_override};
    // An empty text means no choice; passed on as it is, it would count as a requested loader and
    // leave an empty segment in the profile address.
    if (!meta.fabric_loader.empty()) request.fabric_loader = meta.fabric_loader;
    auto installing = prepare_game_files(client, std::move(request), progress, std::move(endpoints));
    co_return co_await std::move(installing);
}

// Reads no record from the instance folder, so it does not need one to exist.
Async<Result<InstanceSpec>> install_with_meta(const HttpClient& client, fs::path data_dir, fs::path instance_dir,
                                              std::string minecraft, TaskProgress& progress, Endpoints endpoints) {
    GameFilesRequest request{data_dir, instance_dir, minecraft, std::nullopt, std::nullopt};
    auto installing = prepare_game_files(client, std::move(request), progress, std::move(endpoints));
    co_return co_await std::move(installing);
}

}  // namespace corvanel
