#include "core/content/updates.hpp"

#include <algorithm>
#include <array>

#include "core/net/download.hpp"
#include "core/support/paths.hpp"

// g++ 12 mistakes Asio's pairing of its frame allocator and deallocator in
// this file's coroutines for a mismatch (a known false positive).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace corvanel {
namespace {

constexpr std::array update_kinds{ContentKind::mod, ContentKind::resourcepack, ContentKind::shader};
constexpr std::string_view disabled_suffix = ".disabled";

bool is_switched_off(std::string_view file) {
    return file.size() >= disabled_suffix.size() && file.ends_with(disabled_suffix);
}

// Puts into `fresh` what changed from `before` to `after`, and nothing else:
// whatever others saved meanwhile under other keys stays.
template <class Map>
void apply_changes(Map& fresh, const Map& before, const Map& after) {
    for (const auto& [key, value] : before)
        if (!after.contains(key)) fresh.erase(key);
    for (const auto& [key, value] : after) {
        auto old = before.find(key);
        if (old == before.end() || old->second != value) fresh.insert_or_assign(key, value);
    }
}

// Saves what one item changed in `content` and `hash_cache`; returns the
// record as saved, which the run goes on with.
Result<InstanceMeta> save_item_change(InstanceMetaLocks& locks, const fs::path& dir, const InstanceMeta& before,
                                      const InstanceMeta& after) {
    return update_instance_meta(locks, dir, [&](InstanceMeta& fresh) -> Status {
        apply_changes(fresh.content, before.content, after.content);
        apply_changes(fresh.hash_cache, before.hash_cache, after.hash_cache);
        return {};
    });
}

Json updated_value(const UpdatedItem& item) {
    Json value = Json::object();
    value["from"] = item.from;
    value["title"] = item.title;
    value["to"] = item.to;
    return value;
}

Json failed_value(const FailedItem& item) {
    Json value = Json::object();
    value["error"] = item.error;
    value["title"] = item.title;
    return value;
}

Json instance_id_value(const std::string& id) {
    Json value = Json::object();
    value["instance_id"] = id;
    return value;
}

}  // namespace

UpdateItem update_item(const PendingUpdate& update) {
    return UpdateItem{update.kind, update.file, update.title, update.current, update.latest};
}

std::vector<ContentItem> check_updates_filter(const std::vector<ContentItem>& items, ContentKind kind) {
    std::vector<ContentItem> out;
    for (const auto& item : items)
        if (item.kind == kind && item.project_id && !item.frozen) out.push_back(item);
    return out;
}

std::vector<PendingUpdate> pending_updates_for(const std::vector<PendingUpdate>& updates,
                                               const std::vector<std::string>& files) {
    std::vector<PendingUpdate> out;
    for (const auto& update : updates)
        if (std::find(files.begin(), files.end(), update.file) != files.end()) out.push_back(update);
    return out;
}

const Version* update_candidate(const ContentItem& item, const VersionsByHash& reply, const InstanceMeta& meta) {
    auto found = reply.find(item.sha1);
    if (found == reply.end()) return nullptr;
    const Version& newer = found->second;
    auto ref = meta.content.find(content_key(content_kind_folder(item.kind), item.file));
    if (ref != meta.content.end() && ref->second.version_id == newer.id) return nullptr;
    const VersionFile* file = main_file(newer);
    if (!file) return &newer;
    // The installed file already is that version's file, whatever its reference says.
    if (file_digest(*file, "sha1") == item.sha1) return nullptr;
    return &newer;
}

Async<Result<VersionsByHash>> latest_versions_by_hashes(ModrinthClient modrinth, std::vector<std::string> hashes,
                                                        ContentKind kind, std::string minecraft) {
    // Keys in ascending order, as every body the launcher builds.
    Json body = Json::object();
    body["algorithm"] = "sha1";
    body["game_versions"] = Json::array({minecraft});
    body["hashes"] = hashes;
    body["loaders"] = Json::parse(loaders_value(kind));
    HttpRequest request;
    request.method = "POST";
    request.url = modrinth.api + "/version_files/update";
    request.headers = {{"Content-Type", "application/json"}};
    request.body = dump_compact(body);
    CO_TRY_AWAIT(auto reply, modrinth_send(modrinth, std::move(request), "", ""));
    auto versions = read_versions_by_hash(reply);
    if (!versions) co_return fail(decode_error(std::move(versions.error())));
    co_return std::move(*versions);
}

Async<Result<std::vector<PendingUpdate>>> check_updates(asio::thread_pool& pool, ModrinthClient modrinth,
                                                        fs::path instance_dir) {
    auto loaded = load_instance_meta(instance_dir);
    if (!loaded) co_return fail(std::move(loaded.error()));
    CO_TRY_AWAIT(auto listed, content_list_job(pool, instance_dir, std::move(*loaded)));
    const std::vector<ContentItem>& items = listed.first;
    const InstanceMeta& meta = listed.second;

    std::vector<PendingUpdate> found;
    for (ContentKind kind : update_kinds) {
        std::vector<ContentItem> eligible = check_updates_filter(items, kind);
        if (eligible.empty()) continue;
        std::vector<std::string> hashes;
        for (const auto& item : eligible) hashes.push_back(item.sha1);
        CO_TRY_AWAIT(auto reply, latest_versions_by_hashes(modrinth, std::move(hashes), kind, meta.minecraft));
        for (const auto& item : eligible) {
            const Version* newer = update_candidate(item, reply, meta);
            if (!newer) continue;
            found.push_back(PendingUpdate{item.file, item.title, item.version, newer->version_number, *newer, kind});
        }
    }
    co_return found;
}

Async<Status> update_mod(fs::path instance_dir, HttpClientPtr http, InstanceMeta& meta, PendingUpdate update,
                         TaskProgressPtr progress) {
    const VersionFile* picked = main_file(update.version);
    if (!picked) co_return fail("update has no file");
    VersionFile file = *picked;
    CO_TRY(check_file_name(file.filename));
    auto sha512 = file_digest(file, "sha512");
    if (!sha512) co_return fail("update file has no sha512");
    CO_TRY(check_download_url(file.url));
    CO_TRY(check_file_name(update.file));
    if (!http) co_return fail("the HTTP client is not ready");

    std::string folder_name(content_kind_folder(update.kind));
    fs::path folder = instance_dir / folder_name;
    // A switched-off file is replaced by the new one under its switched-off
    // name, so no later rename can collide with the old file.
    std::string new_name = file.filename + (is_switched_off(update.file) ? std::string(disabled_suffix) : "");
    std::vector<DownloadItem> items;
    items.push_back(DownloadItem{file.url, folder / new_name, file.size, ExpectedHash::sha512(*sha512)});
    CO_TRY_AWAIT(auto summary, download_files(*http, std::move(items), *progress, single_file_limit));
    (void)summary;

    std::string old_key = content_key(folder_name, update.file);
    std::optional<std::string> icon_url;
    if (auto old = meta.content.find(old_key); old != meta.content.end()) {
        icon_url = old->second.icon_url;
        meta.content.erase(old);
    }
    meta.hash_cache.erase(old_key);
    if (update.file != new_name) {
        // Already gone is as good as deleted.
        std::error_code ignored;
        fs::remove(folder / update.file, ignored);
    }
    const Version& version = update.version;
    meta.content.insert_or_assign(content_key(folder_name, file.filename),
                                  ContentRef{version.project_id, version.id, version.version_number, update.title,
                                             std::move(icon_url), update.kind});
    co_return Status{};
}

Json update_all_result_value(const UpdateAllResult& result) {
    Json value = Json::object();
    value["backup"] = mods_backup_value(result.backup);
    value["failed"] = Json::array();
    for (const auto& item : result.failed) value["failed"].push_back(failed_value(item));
    value["instance_id"] = result.instance_id;
    value["updated"] = Json::array();
    for (const auto& item : result.updated) value["updated"].push_back(updated_value(item));
    return value;
}

std::string update_reason(std::size_t count) {
    return "Before updating " + std::to_string(count) + (count == 1 ? " item" : " items");
}

Async<Result<Json>> update_all_task(InstanceMetaLocks& locks, TaskProgressPtr progress, UpdateRun run) {
    const fs::path& dir = run.instance_dir;
    auto loaded = load_instance_meta(dir);
    if (!loaded) co_return fail(std::move(loaded.error()));
    InstanceMeta meta = std::move(*loaded);

    set_task_step(*progress, "Backing up the mods folder");
    std::size_t count = run.updates.size();
    UpdateAllResult result;
    result.instance_id = meta.id;
    result.backup = CO_TRY(backup_mods(dir, meta, update_reason(count), std::nullopt, run.clock));
    // Only the backups list (with what pruning removed) goes over the record on disk.
    auto keep_backups = [&](InstanceMeta& fresh) -> Status {
        fresh.mods_backups = meta.mods_backups;
        return {};
    };
    meta = CO_TRY(update_instance_meta(locks, dir, keep_backups));

    for (std::size_t i = 0; i < count; ++i) {
        const PendingUpdate& update = run.updates[i];
        set_task_step(*progress,
                      "Updating " + update.title + " (" + std::to_string(i + 1) + " of " + std::to_string(count) + ")");
        InstanceMeta before = meta;
        auto updating = update_mod(dir, run.http, meta, update, progress);
        auto updated = co_await std::move(updating);
        if (updated) {
            result.updated.push_back(UpdatedItem{update.title, update.current, update.latest});
        } else {
            result.failed.push_back(FailedItem{update.title, updated.error().text()});
        }
        meta = CO_TRY(save_item_change(locks, dir, before, meta));
    }
    co_return update_all_result_value(result);
}

Async<Result<Json>> apply_updates_task(InstanceMetaLocks& locks, TaskProgressPtr progress, UpdateRun run) {
    const fs::path& dir = run.instance_dir;
    auto loaded = load_instance_meta(dir);
    if (!loaded) co_return fail(std::move(loaded.error()));
    InstanceMeta meta = std::move(*loaded);
    std::string instance_id = meta.id;

    for (const PendingUpdate& update : run.updates) {
        set_task_step(*progress, "Updating " + update.title);
        InstanceMeta before = meta;
        auto updating = update_mod(dir, run.http, meta, update, progress);
        auto updated = co_await std::move(updating);
        // Files replaced so far keep their references, also when this item failed.
        meta = CO_TRY(save_item_change(locks, dir, before, meta));
        if (!updated) co_return fail(std::move(updated.error()));
    }
    co_return instance_id_value(instance_id);
}

}  // namespace corvanel
