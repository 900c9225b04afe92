#include "core/content/updates.hpp"

#include <algorithm>
#include <array>
#include <functional>

#include <asio/experimental/awaitable_operators.hpp>

#include "core/net/download.hpp"
#include "core/support/paths.hpp"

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

// An update's file, downloaded and checked, not yet in its place.
struct FetchedUpdate {
    std::string filename;  // the version file's name
    std::string name;      // the name it takes in the kind's folder
    fs::path staged;       // where it waits; empty when it already was in its place
};

// Beside the file's place, hidden, and under an ending no listing takes for content.
fs::path staged_path(const fs::path& dest) { return dest.parent_path() / ("." + dest.filename().string() + ".update"); }

void discard_fetched(const FetchedUpdate& fetched) {
    if (fetched.staged.empty()) return;
    std::error_code ignored;
    fs::remove(fetched.staged, ignored);
}

// The checks and the download of an update's main file (https, size and
// SHA-512 checked). The file waits beside its place, so no installed file
// changes until it is placed; one already in its place is not fetched again.
Async<Result<FetchedUpdate>> fetch_update(fs::path instance_dir, HttpClientPtr http, PendingUpdate update,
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

    fs::path folder = instance_dir / content_kind_folder(update.kind);
    // A switched-off file is replaced by the new one under its switched-off
    // name, so no later rename can collide with the old file.
    std::string name = file.filename + (is_switched_off(update.file) ? std::string(disabled_suffix) : "");
    DownloadItem item{file.url, folder / name, file.size, ExpectedHash::sha512(*sha512)};
    auto checking = offload(http->blocking_pool(), [item] { return file_is_current(item); });
    CO_TRY_AWAIT(bool in_place, std::move(checking));
    FetchedUpdate fetched{file.filename, name, in_place ? fs::path() : staged_path(item.dest)};
    // In its place already, the download only finds it current and counts it.
    if (!in_place) item.dest = fetched.staged;
    std::vector<DownloadItem> items;
    items.push_back(std::move(item));
    CO_TRY_AWAIT(auto summary, download_files(*http, std::move(items), *progress, single_file_limit));
    (void)summary;
    co_return fetched;
}

// Moves the fetched file into its place, removes the old file when its name
// differs, and moves the reference to the new key with the old icon; changes
// `meta` in memory. A failed move leaves files and `meta` as they were.
Status place_update(const fs::path& instance_dir, InstanceMeta& meta, const PendingUpdate& update,
                    const FetchedUpdate& fetched) {
    std::string folder_name(content_kind_folder(update.kind));
    fs::path folder = instance_dir / folder_name;
    if (!fetched.staged.empty()) {
        std::error_code ec;
        fs::rename(fetched.staged, folder / fetched.name, ec);
        if (ec) {
            discard_fetched(fetched);
            return tl::unexpected(io_error("replace", folder / fetched.name, ec));
        }
    }
    std::string old_key = content_key(folder_name, update.file);
    std::optional<std::string> icon_url;
    if (auto old = meta.content.find(old_key); old != meta.content.end()) {
        icon_url = old->second.icon_url;
        meta.content.erase(old);
    }
    meta.hash_cache.erase(old_key);
    if (update.file != fetched.name) {
        // Already gone is as good as deleted.
        std::error_code ignored;
        fs::remove(folder / update.file, ignored);
    }
    const Version& version = update.version;
    meta.content.insert_or_assign(content_key(folder_name, fetched.filename),
                                  ContentRef{version.project_id, version.id, version.version_number, update.title,
                                             std::move(icon_url), update.kind});
    return {};
}

// A save not yet run: it applies one step's change over the record on disk
// and returns the record as saved, which the run goes on with.
using MetaSave = std::function<Result<InstanceMeta>()>;

MetaSave item_save(InstanceMetaLocks& locks, fs::path dir, InstanceMeta before, InstanceMeta after) {
    return [&locks, dir = std::move(dir), before = std::move(before), after = std::move(after)] {
        return save_item_change(locks, dir, before, after);
    };
}

Async<Result<InstanceMeta>> run_save(HttpClientPtr http, MetaSave save) {
    // Without a client nothing is fetched either; the save runs in place.
    if (!http) co_return save();
    auto saving = offload(http->blocking_pool(), std::move(save));
    co_return co_await std::move(saving);
}

struct OverlappedStep {
    Result<InstanceMeta> saved;
    Result<FetchedUpdate> fetched;
};

// Runs the previous step's save on the blocking pool while the item's file is
// fetched. Replacing corvanel.json makes ext4 flush the new file, which waits
// behind the downloads' own write-back; overlapped, that wait hides behind the
// download instead of adding to it. The item is placed only after the save has
// ended, so a failed save leaves it untouched, its fetched file removed.
Async<OverlappedStep> save_while_fetching(MetaSave save, fs::path dir, HttpClientPtr http, PendingUpdate update,
                                          TaskProgressPtr progress) {
    using namespace asio::experimental::awaitable_operators;
    auto saving = run_save(http, std::move(save));
    auto fetching = fetch_update(std::move(dir), http, std::move(update), std::move(progress));
    auto both = std::move(saving) && std::move(fetching);
    auto results = co_await std::move(both);
    OverlappedStep step{std::move(std::get<0>(results)), std::move(std::get<1>(results))};
    if (!step.saved && step.fetched) discard_fetched(*step.fetched);
    co_return step;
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

namespace {

// The items of the kind that have a project and are not frozen, in list order.
std::vector<ContentItem> check_updates_filter(const std::vector<ContentItem>& items, ContentKind kind) {
    std::vector<ContentItem> out;
    for (const auto& item : items)
        if (item.kind == kind && item.project_id && !item.frozen) out.push_back(item);
    return out;
}

}  // namespace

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

namespace {

// POST /version_files/update for one kind and game version.
Async<Result<VersionsByHash>> latest_versions_by_hashes(ModrinthClient modrinth, std::vector<std::string> hashes,
                                                        ContentKind kind, std::string minecraft) {
    // Keys in ascending order, as every body the launcher builds.
    Json body = Json::object();
    body["algorithm"] = "sha1";
    body["game_versions"] = Json::array({minecraft});
    body["hashes"] = hashes;
    body["loaders"] = Json::parse(loaders_value(kind));
    co_return co_await post_for_versions_by_hash(std::move(modrinth), "/version_files/update", std::move(body));
}

}  // namespace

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

namespace {

// The result as a generic value: keys of every object in ascending order.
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

}  // namespace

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
    MetaSave save = [&locks, dir, backups = meta.mods_backups] {
        return update_instance_meta(locks, dir, [&](InstanceMeta& fresh) -> Status {
            fresh.mods_backups = backups;
            return {};
        });
    };

    for (std::size_t i = 0; i < count; ++i) {
        const PendingUpdate& update = run.updates[i];
        set_task_step(*progress,
                      "Updating " + update.title + " (" + std::to_string(i + 1) + " of " + std::to_string(count) + ")");
        auto overlapping = save_while_fetching(std::move(save), dir, run.http, update, progress);
        OverlappedStep step = co_await std::move(overlapping);
        if (!step.saved) co_return fail(std::move(step.saved.error()));
        meta = std::move(*step.saved);
        InstanceMeta before = meta;
        Status placed = step.fetched ? place_update(dir, meta, update, *step.fetched)
                                     : Status(tl::unexpected(std::move(step.fetched.error())));
        if (placed) {
            result.updated.push_back(UpdatedItem{update.title, update.current, update.latest});
        } else {
            result.failed.push_back(FailedItem{update.title, placed.error().text()});
        }
        save = item_save(locks, dir, std::move(before), meta);
    }
    auto saving = run_save(run.http, std::move(save));
    CO_TRY_AWAIT(auto saved, std::move(saving));
    (void)saved;
    co_return update_all_result_value(result);
}

Async<Result<Json>> apply_updates_task(InstanceMetaLocks& locks, TaskProgressPtr progress, UpdateRun run) {
    const fs::path& dir = run.instance_dir;
    auto loaded = load_instance_meta(dir);
    if (!loaded) co_return fail(std::move(loaded.error()));
    std::string instance_id = loaded->id;

    // Nothing to save before the first item: it starts from the record as loaded.
    MetaSave save = [meta = std::move(*loaded)] { return Result<InstanceMeta>(meta); };
    for (const PendingUpdate& update : run.updates) {
        set_task_step(*progress, "Updating " + update.title);
        auto overlapping = save_while_fetching(std::move(save), dir, run.http, update, progress);
        OverlappedStep step = co_await std::move(overlapping);
        if (!step.saved) co_return fail(std::move(step.saved.error()));
        // Files replaced so far keep their references, also when this item fails.
        if (!step.fetched) co_return fail(std::move(step.fetched.error()));
        InstanceMeta meta = std::move(*step.saved);
        InstanceMeta before = meta;
        CO_TRY(place_update(dir, meta, update, *step.fetched));
        save = item_save(locks, dir, std::move(before), std::move(meta));
    }
    auto saving = run_save(run.http, std::move(save));
    CO_TRY_AWAIT(auto saved, std::move(saving));
    (void)saved;
    co_return instance_id_value(instance_id);
}

}  // namespace corvanel
