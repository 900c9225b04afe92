/*
 * Builds a new instance from a request and removes its folder again if a step fails.
 * create_instance settles the Minecraft version, from the pack's index for a modpack, reserves a
 * folder and hands over to populate_new_instance, which installs the game, adds the content of the
 * chosen source, then extra projects and local jars. One InstanceMeta is built in memory after the
 * game install, passed through the content steps and saved at the end. One InstallReport, owned by
 * create_instance, collects by reference what could not be installed. File work is sent to the
 * client's blocking pool, so the coroutines do not block on it.
 */
#include "core/create/new_instance.hpp"

#include <map>

#include "core/content/contents.hpp"
#include "core/content/install.hpp"
#include "core/game/install.hpp"
#include "core/game/startable.hpp"
#include "core/instances/list.hpp"
#include "core/instances/spec.hpp"
#include "core/net/download.hpp"
#include "core/support/digest.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// Builds an owning std::string from each item, since install_content is given string lists while
// the preset's names are string_views.
std::vector<std::string> item_list(const auto& items) { return {items.begin(), items.end()}; }

// The preset word stored in the new record: "optimized", "blank" or "import".
std::string_view stored_preset(NewInstanceKind kind) {
    switch (kind) {
        case NewInstanceKind::optimized:
            return "optimized";
        case NewInstanceKind::blank:
            return "blank";
        // Both imports share one word, so the saved record does not tell a modpack from a mods
        // folder.
        case NewInstanceKind::mrpack:
        case NewInstanceKind::folder:
            return "import";
    }
    // Reached only by a value outside the enumerators; the cases above all return.
    return "blank";
}

// The record of a new instance before any content is in it.
InstanceMeta new_instance_meta(const std::string& id, const NewInstanceRequest& request, const InstanceSpec& spec,
                               std::uint64_t created_ms) {
    InstanceMeta meta;
    meta.id = id;
    meta.name = std::string(trim_unicode(request.name));
    // Taken from the installed spec and not from the request, whose version is ignored for a
    // modpack.
    meta.minecraft = spec.minecraft;
    meta.fabric_loader = spec.fabric_loader;
    meta.preset = std::string(stored_preset(request.source.kind));
    meta.created_ms = created_ms;
    meta.memory_mb = request.memory_mb;
    return meta;
}

// A pack file's expected digest: SHA-512, else SHA-1. An empty value counts
// as none (an export writes "" for a digest Modrinth did not give).
std::optional<ExpectedHash> pack_file_hash(const PackFile& file) {
    // The digests {"sha512": "", "sha1": "ab"} give the SHA-1 "ab"; with both empty or absent the
    // result is nullopt, and pack_downloads refuses the pack.
    auto sha512 = file.hashes.find("sha512");
    if (sha512 != file.hashes.end() && !sha512->second.empty()) return ExpectedHash::sha512(sha512->second);
    auto sha1 = file.hashes.find("sha1");
    if (sha1 != file.hashes.end() && !sha1->second.empty()) return ExpectedHash::sha1(sha1->second);
    return std::nullopt;
}

// Turns the index into a download list, or fails on the first file that breaks a rule.
// install_pack starts downloading only with the finished list, so one bad entry stops the pack
// before any of its files is fetched.
Result<std::vector<DownloadItem>> pack_downloads(const Index& index, const fs::path& instance_dir,
                                                 const std::vector<std::string>& hosts) {
    std::vector<DownloadItem> items;
    for (const PackFile& file : index.files) {
        // A file without env counts as needed, and an "optional" one is downloaded too. The skip
        // comes first, so an unsupported file may lack a host or hash without failing the pack.
        if (file.env && file.env->client == "unsupported") continue;
        // The pack lists its downloads by preference, so the first allowed one is taken; the
        // others are not kept as fallbacks.
        auto url = std::find_if(file.downloads.begin(), file.downloads.end(),
                                [&](const std::string& u) { return is_allowed_download_url(u, hosts); });
        if (url == file.downloads.end()) return fail(file.path + " has no download from an allowed host");
        auto hash = pack_file_hash(file);
        if (!hash) return fail(file.path + " has no hash");
        fs::path dest = TRY(safe_join(instance_dir, file.path));
        // Leaves the launcher's own record out of the list without failing the pack. The checks
        // above have already run, so such a file still needs an allowed host and a hash.
        if (is_instance_record(instance_dir, dest)) continue;
        // Some export tools write 0 for every size: the digest alone identifies the file.
        std::optional<std::uint64_t> size;
        if (file.file_size != 0) size = file.file_size;
        items.push_back(DownloadItem{*url, dest, size, *hash});
    }
    return items;
}

// Downloads the pack's files, then lays overrides over them, then writes the spec again; each step
// may replace files of the one before, so the order decides which content stays. The parameters
// held by value live in the coroutine's frame across the awaits, while meta belongs to the caller,
// which has to wait for the end.
Async<Result<void>> install_pack(CreateContext context, fs::path instance_dir, fs::path pack_path, Index index,
                                 InstanceSpec spec, TaskProgressPtr progress, InstanceMeta& meta) {
    // Stays valid across the awaits because context, held by this frame, keeps the shared client
    // alive.
    const HttpClient& client = *context.client;
    set_task_step(*progress, "Installing " + index.name);
    auto items = CO_TRY(pack_downloads(index, instance_dir, context.endpoints.mrpack_hosts));
    CO_CHECK_AWAIT(download_files(client, std::move(items), *progress, content_limit));
    // Overrides land over downloaded files and the default options.txt alike.
    CO_CHECK_AWAIT(offload(client.blocking_pool(),
                           [pack_path, instance_dir] { return extract_overrides(pack_path, instance_dir); }));
    // A pack may bring an instance.json of its own; the installed one wins.
    CO_CHECK_AWAIT(
        offload(client.blocking_pool(), [instance_dir, spec] { return save_instance_spec(instance_dir, spec); }));
    // What Modrinth recognises gets its reference; the instance is whole without.
    auto identifying = identify_content(instance_dir, modrinth_client(context.client, context.endpoints), meta);
    (void)co_await std::move(identifying);
    co_return Status{};
}

// A folder's jars keyed by SHA-1, so two files with the same bytes become one lookup and one
// install.
struct FolderJars {
    std::map<std::string, std::string> names_by_sha1;  // a later file of one digest keeps its name
};

// Hashes the jars of a folder on the calling thread, so it is run through offload. One jar that
// cannot be read fails the whole import.
Result<FolderJars> hash_folder_jars(const fs::path& folder) {
    auto entries = TRY(list_dir(folder).map_error(context("read " + folder.string())));
    FolderJars jars;
    for (const auto& entry : entries) {
        std::string name = to_valid_utf8(entry.path().filename().native());
        // Disabled jars are matched like enabled ones: "a.jar.disabled" passes, "a.jar.bak" does
        // not.
        if (!name.ends_with(".jar") && !name.ends_with(".jar.disabled")) continue;
        std::error_code ec;
        // With an error code this returns false instead of throwing, so a folder named "x.jar" or
        // a dangling link is passed over.
        if (!fs::is_regular_file(entry.path(), ec)) continue;
        std::string sha1 = TRY(file_digest_hex(HashKind::sha1, entry.path()));
        // Replaces the name when the digest is known: if "a.jar" and "b.jar" are identical, the
        // one listed later is the name the report can show.
        jars.names_by_sha1.insert_or_assign(std::move(sha1), std::move(name));
    }
    return jars;
}

// The Modrinth builds of a folder's jars for this instance; the jars themselves stay where they are.
Async<Result<void>> install_folder_matches(CreateContext context, fs::path instance_dir, fs::path folder,
                                           TaskProgressPtr progress, InstanceMeta& meta, InstallReport& report) {
    set_task_step(*progress, "Matching mods with Modrinth");
    CO_TRY_AWAIT(FolderJars jars,
                 offload(context.client->blocking_pool(), [folder] { return hash_folder_jars(folder); }));
    std::vector<std::string> hashes;
    // The map's keys are distinct, so each digest is asked for once.
    for (const auto& [sha1, name] : jars.names_by_sha1) hashes.push_back(sha1);
    ModrinthClient modrinth = modrinth_client(context.client, context.endpoints);
    CO_TRY_AWAIT(auto versions, versions_by_hashes(modrinth, hashes));

    std::vector<std::string> projects, unmatched;
    // Splits the jars by whether the lookup knows their digest; one it does not know is reported
    // by file name and does not fail the import.
    for (const auto& [sha1, name] : jars.names_by_sha1) {
        auto found = versions.find(sha1);
        if (found != versions.end()) {
            // Only the project id goes on to the install, so the exact build that matched is not
            // pinned. Two jars of one project put its id in the list twice.
            projects.push_back(found->second.project_id);
        } else {
            unmatched.push_back(name);
        }
    }
    CO_TRY_AWAIT(auto skipped,
                 install_content(instance_dir, modrinth, meta, projects, ContentKind::mod, true, *progress));
    // What the install skipped joins the unmatched names here and not report.skipped, which for a
    // folder import holds only skipped extra projects. Unknown jars come first, skipped entries
    // after them.
    unmatched.insert(unmatched.end(), skipped.begin(), skipped.end());
    report.unmatched_files = std::move(unmatched);
    co_return Status{};
}

// Copies the user's own jars into the instance's mods folder and leaves the sources in place. The
// folder is made only when there is a jar, so an empty list touches nothing. The first failure
// stops the loop and leaves earlier copies for create_instance to remove with the folder.
Status copy_local_jars(const fs::path& instance_dir, const std::vector<fs::path>& jars) {
    fs::path mods = instance_dir / "mods";
    for (const fs::path& jar : jars) {
        fs::path name = jar.filename();
        // A path ending in "/" has an empty filename, and joining that would name the mods folder
        // itself.
        if (name.empty()) return fail("local mod without file name");
        TRY(create_dirs(mods).map_error(context("create " + mods.string())));
        std::error_code ec;
        // Replaces a file of the same name, be it one installed earlier or an earlier jar of this
        // list. The error code keeps a failure from being thrown.
        fs::copy_file(jar, mods / name, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(system_error(ec).add_context("copy " + jar.string()));
    }
    return {};
}

// The Minecraft version a pack's dependencies name; refuses packs for any
// loader but Fabric.
Result<std::string> mrpack_minecraft(const Index& index) {
    auto minecraft = index.dependencies.find("minecraft");
    if (minecraft == index.dependencies.end()) return fail("the modpack does not name a Minecraft version");
    bool other_loader = false;
    std::string names;
    // Runs through every dependency before refusing, so the message names them all, in the map's
    // sorted order: "forge" and "minecraft" give "this pack needs forge, minecraft". A pack that
    // names only "minecraft" passes.
    for (const auto& [name, version] : index.dependencies) {
        if (name != "minecraft" && name != "fabric-loader") other_loader = true;
        names += (names.empty() ? "" : ", ") + name;
    }
    if (other_loader) return fail("only Fabric modpacks are supported (this pack needs " + names + ")");
    return minecraft->second;
}

// Fills the reserved folder and saves the record last. Only create_instance calls it.
Async<Result<InstanceMeta>> populate_new_instance(CreateContext context, fs::path instance_dir, std::string minecraft,
                                                  NewInstanceRequest request, std::string id, std::optional<Index> pack,
                                                  TaskProgressPtr progress, InstallReport& report) {
    const HttpClient& client = *context.client;
    // The game comes first because the record needs the resolved spec, and the content steps in
    // turn need the record.
    CO_TRY_AWAIT(InstanceSpec spec,
                 install_with_meta(client, context.data_dir, instance_dir, minecraft, *progress, context.endpoints));
    InstanceMeta meta = new_instance_meta(id, request, spec, context.clock());
    ModrinthClient modrinth = modrinth_client(context.client, context.endpoints);

    switch (request.source.kind) {
        case NewInstanceKind::optimized: {
            CO_TRY_AWAIT(report.skipped, install_content(instance_dir, modrinth, meta, item_list(optimized_projects),
                                                         ContentKind::mod, true, *progress));
            break;
        }
        case NewInstanceKind::blank:
            break;
        case NewInstanceKind::mrpack: {
            // Dereferencing pack relies on create_instance having read the index for this kind;
            // for the other kinds it is empty.
            CO_CHECK_AWAIT(install_pack(context, instance_dir, request.source.path, *pack, spec, progress, meta));
            break;
        }
        case NewInstanceKind::folder: {
            CO_CHECK_AWAIT(install_folder_matches(context, instance_dir, request.source.path, progress, meta, report));
            break;
        }
    }

    if (!request.extra_projects.empty()) {
        CO_TRY_AWAIT(auto skipped, install_content(instance_dir, modrinth, meta, request.extra_projects,
                                                   ContentKind::mod, true, *progress));
        // Appended, since for the optimized preset the list already holds what its own install
        // skipped.
        report.skipped.insert(report.skipped.end(), skipped.begin(), skipped.end());
    }
    // After the content steps, so a local jar replaces an installed mod of the same file name.
    CO_CHECK_AWAIT(offload(client.blocking_pool(),
                           [instance_dir, jars = request.local_jars] { return copy_local_jars(instance_dir, jars); }));
    // Last: until corvanel.json exists the folder lists as nothing.
    CO_CHECK_AWAIT(
        offload(client.blocking_pool(), [instance_dir, meta] { return save_instance_meta(instance_dir, meta); }));
    co_return meta;
}

}  // namespace

Result<NewInstanceSource> new_instance_source(std::string_view preset, const std::optional<std::string>& path) {
    if (preset == "optimized") return NewInstanceSource{NewInstanceKind::optimized, {}};
    if (preset == "blank") return NewInstanceSource{NewInstanceKind::blank, {}};
    // Without a path, "mrpack" and "folder" fall through to the same error as an unknown preset. A
    // path that is present but empty is accepted here.
    if (preset == "mrpack" && path) return NewInstanceSource{NewInstanceKind::mrpack, *path};
    if (preset == "folder" && path) return NewInstanceSource{NewInstanceKind::folder, *path};
    return fail("Pick a file or folder to import.");
}

Json install_report_to_json(const InstallReport& report) {
    Json out = Json::object();
    out["skipped"] = report.skipped;
    out["unmatched_files"] = report.unmatched_files;
    return out;
}

Async<Result<CreatedInstance>> create_instance(CreateContext context, NewInstanceRequest request,
                                               TaskProgressPtr progress) {
    // Tested before the first dereference; the steps below use the client without asking again.
    if (!context.client) co_return fail("cannot build HTTP client");
    asio::thread_pool& files = context.client->blocking_pool();

    std::string minecraft = request.minecraft;
    std::optional<Index> pack;
    if (request.source.kind == NewInstanceKind::mrpack) {
        // The index is read before the folder is reserved, because it supplies the version to
        // check, and an unreadable pack then leaves nothing to remove.
        CO_TRY_AWAIT(pack, offload(files, [path = request.source.path] { return read_mrpack_index(path); }));
        minecraft = CO_TRY(mrpack_minecraft(*pack));
    }
    // Refused before anything is written: such an instance could never start.
    if (auto startable = check_startable_minecraft(minecraft); !startable)
        co_return ::tl::unexpected(std::move(startable).error());

    // Reserved exclusively: a creation started at the same moment with a name
    // of the same id takes the next id instead of sharing this folder.
    CO_TRY_AWAIT(NewInstanceFolder folder, offload(files, [data_dir = context.data_dir, name = request.name] {
                     return create_instance_folder(data_dir, name);
                 }));

    // Lives in this frame and is filled by reference, so it has to outlast the await of
    // populating.
    InstallReport report;
    auto populating =
        populate_new_instance(context, folder.dir, minecraft, request, folder.id, std::move(pack), progress, report);
    // The result is kept and not passed straight on as an error, because a failure has to remove
    // the reserved folder before this coroutine returns.
    auto meta = co_await std::move(populating);
    if (!meta) {
        auto removing = offload(files, [dir = folder.dir] {
            remove_quietly(dir);
            return Status{};
        });
        (void)co_await std::move(removing);
        // Returns the error that stopped the creation; the result of the removal is dropped so
        // that it cannot take its place.
        co_return fail(std::move(meta).error());
    }
    co_return CreatedInstance{std::move(*meta), std::move(report)};
}

}  // namespace corvanel
