#include "core/content/install.hpp"

#include <algorithm>
#include <set>

#include "core/content/duplicates.hpp"
#include "core/net/download.hpp"
#include "core/support/files.hpp"
#include "core/support/paths.hpp"

namespace corvanel {
namespace {

std::optional<ContentKind> kind_of_project_type(std::string_view type) {
    if (type == "mod") return ContentKind::mod;
    if (type == "resourcepack") return ContentKind::resourcepack;
    if (type == "shader") return ContentKind::shader;
    return std::nullopt;
}

const Project* find_project(const std::vector<Project>& projects, const std::string& id) {
    auto it = std::find_if(projects.begin(), projects.end(), [&](const Project& p) { return p.id == id; });
    return it == projects.end() ? nullptr : &*it;
}

// Skipped items are shown to the player: each project Modrinth knows goes by its
// title; the rest, and all of them when the lookup fails, keep the id or slug given.
Async<std::vector<std::string>> skipped_titles(ModrinthClient modrinth, std::vector<std::string> skipped) {
    if (skipped.empty()) co_return skipped;
    auto asking = projects_by_ids(modrinth, skipped);
    auto projects = co_await std::move(asking);
    if (!projects) co_return skipped;
    for (auto& item : skipped) {
        auto it = std::find_if(projects->begin(), projects->end(),
                               [&](const Project& p) { return p.id == item || p.slug == item; });
        if (it != projects->end() && !it->title.empty()) item = it->title;
    }
    co_return skipped;
}

// The versions, each project's first only (per-item walks may meet one dependency twice).
std::vector<Version> first_of_each_project(std::vector<Version> versions) {
    std::vector<Version> kept;
    std::set<std::string> seen;
    for (auto& version : versions)
        if (seen.insert(version.project_id).second) kept.push_back(std::move(version));
    return kept;
}

Async<Result<std::vector<Version>>> resolve_items(ModrinthClient modrinth, std::vector<std::string> items,
                                                  std::string minecraft, ContentKind kind,
                                                  std::set<std::string> present, bool skip_unresolved,
                                                  std::vector<std::string>& skipped) {
    if (!skip_unresolved) {
        auto resolving = resolve_project_with_dependencies(modrinth, std::move(items), minecraft, kind, present);
        co_return co_await std::move(resolving);
    }
    std::vector<Version> all;
    for (auto& item : items) {
        auto resolving = resolve_project_with_dependencies(modrinth, {item}, minecraft, kind, present);
        auto versions = co_await std::move(resolving);
        // Only what Modrinth answered it lacks is skipped; a lookup it could
        // not answer (no network, a failure of its own, a rate limit) ends
        // the call, never counted as "no build for this version".
        if (!versions && versions.error().kind() == ErrorKind::not_found) {
            skipped.push_back(std::move(item));
            continue;
        }
        if (!versions) co_return fail(std::move(versions.error()));
        for (auto& version : *versions) all.push_back(std::move(version));
    }
    co_return all;
}

// The references in `after` that `before` lacks or holds otherwise.
ContentMap added_refs(const ContentMap& before, const ContentMap& after) {
    ContentMap added;
    for (const auto& [key, ref] : after) {
        auto old = before.find(key);
        if (old == before.end() || old->second != ref) added.emplace(key, ref);
    }
    return added;
}

}  // namespace

Async<Result<std::vector<std::string>>> install_content(fs::path instance_dir, ModrinthClient modrinth,
                                                        InstanceMeta& meta, std::vector<std::string> items,
                                                        ContentKind default_kind, bool skip_unresolved,
                                                        TaskProgress& progress) {
    std::set<std::string> present;
    for (const auto& [key, ref] : meta.content) present.insert(ref.project_id);

    set_task_step(progress, "Finding compatible versions");
    std::vector<std::string> skipped;
    CO_TRY_AWAIT(auto resolved, resolve_items(modrinth, std::move(items), meta.minecraft, default_kind,
                                              std::move(present), skip_unresolved, skipped));
    std::vector<Version> versions = first_of_each_project(std::move(resolved));

    std::vector<std::string> project_ids;
    for (const auto& version : versions) project_ids.push_back(version.project_id);
    // Without the projects, titles fall back to file names and kinds to the default.
    auto asking = projects_by_ids(modrinth, project_ids);
    auto projects = co_await std::move(asking);
    if (!projects) projects = std::vector<Project>{};

    std::vector<DownloadItem> downloads;
    for (const auto& version : versions) {
        const VersionFile* file = main_file(version);
        if (!file) co_return fail("Modrinth version " + version.id + " has no files");
        CO_TRY(check_file_name(file->filename));
        auto sha512 = file_digest(*file, "sha512");
        if (!sha512 || sha512->empty()) co_return fail(file->filename + " has no sha512");
        CO_TRY(check_download_url(file->url));

        const Project* project = find_project(*projects, version.project_id);
        ContentKind kind = default_kind;
        if (project) kind = kind_of_project_type(project->project_type).value_or(default_kind);
        std::string_view folder = content_kind_folder(kind);
        fs::path folder_path = instance_dir / std::string(folder);
        CO_TRY(create_dirs(folder_path).map_error(context("create " + folder_path.string())));

        downloads.push_back(
            DownloadItem{file->url, folder_path / file->filename, file->size, ExpectedHash::sha512(*sha512)});
        meta.content.insert_or_assign(
            content_key(folder, file->filename),
            ContentRef{version.project_id, version.id, version.version_number,
                       project ? project->title : file->filename, project ? project->icon_url : std::nullopt, kind});
    }

    set_task_step(progress, "Downloading content");
    CO_CHECK_AWAIT(download_files(*modrinth.http, std::move(downloads), progress, content_limit));
    auto naming = skipped_titles(modrinth, std::move(skipped));
    co_return co_await std::move(naming);
}

Async<Result<Json>> install_project_task(InstanceMetaLocks& locks, fs::path instance_dir, ModrinthClient modrinth,
                                         std::string project_id, std::optional<std::string> version_id,
                                         ContentKind kind, TaskProgressPtr progress) {
    CO_TRY_AWAIT(InstanceMeta meta,
                 offload(modrinth.http->blocking_pool(), [instance_dir] { return load_instance_meta(instance_dir); }));
    const ContentMap before = meta.content;
    const fs::path mods = instance_dir / std::string(content_kind_folder(ContentKind::mod));
    CO_TRY_AWAIT(auto mods_before, offload(modrinth.http->blocking_pool(), [mods] { return folder_names(mods); }));

    if (kind == ContentKind::shader) {
        // Shader packs run on Iris; it is a mod, installed first.
        CO_CHECK_AWAIT(install_content(instance_dir, modrinth, meta, {"iris"}, ContentKind::mod, false, *progress));
    }
    std::string item = version_id ? std::string(version_reference_prefix) + *version_id : project_id;
    CO_TRY_AWAIT(auto skipped, install_content(instance_dir, modrinth, meta, {item}, kind, false, *progress));

    ContentMap added = added_refs(before, meta.content);
    // A mod's id is only known from its jar: a copy already in the folder is
    // found once the new jars are there, and they go again before anything is recorded.
    std::set<std::string> new_jars;
    for (const auto& [key, ref] : added) {
        std::string_view file = std::string_view(key).substr(key.find('/') + 1);
        if (ref.kind == ContentKind::mod && !mods_before.contains(std::string(file))) new_jars.emplace(file);
    }
    CO_CHECK_AWAIT(
        offload(modrinth.http->blocking_pool(), [mods, new_jars] { return refuse_duplicate_mods(mods, new_jars); }));
    // Another install may have saved the record meanwhile: only this one's
    // references go over it.
    CO_CHECK_AWAIT(offload(modrinth.http->blocking_pool(), [&locks, instance_dir, added]() -> Status {
        auto saved = update_instance_meta(locks, instance_dir, [&](InstanceMeta& fresh) -> Status {
            for (const auto& [key, ref] : added) fresh.content.insert_or_assign(key, ref);
            return {};
        });
        if (!saved) return fail(std::move(saved).error());
        return {};
    }));

    Json result = Json::object();
    result["instance_id"] = meta.id;
    result["skipped"] = skipped;
    co_return result;
}

}  // namespace corvanel
