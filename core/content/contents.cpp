/*
 * Lists the mods, resource packs and shaders of an instance, switches them on or off, removes them
 * and links them to their Modrinth projects. Listing walks each kind's folder, takes a file's
 * SHA-1 from the metadata's hash cache or computes it, and fills in the title from a saved
 * reference or from the file. Functions that take an InstanceMeta reference change only that
 * object, so saving it is the caller's task; list_and_save_content loads and saves by itself.
 * Identification builds on a listing, because the hashes are what it looks up.
 */
#include "core/content/contents.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <unordered_set>
#include <vector>

#include "core/client/files.hpp"
#include "core/content/jar_meta.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode.hpp"

namespace corvanel {
namespace {

constexpr std::string_view disabled_suffix = ".disabled";

constexpr ContentKind listed_kinds[] = {ContentKind::mod, ContentKind::resourcepack, ContentKind::shader};

std::string_view kind_extension(ContentKind kind) { return kind == ContentKind::mod ? ".jar" : ".zip"; }

// One trailing ".disabled" removed.
std::string_view base_name(std::string_view name) {
    // ".disabled" has 9 characters, so a file named just that becomes an empty name, which
    // list_kind drops by its length.
    if (name.size() > 8 && ends_with(name, disabled_suffix)) name.remove_suffix(disabled_suffix.size());
    return name;
}

// The title is the mod's name, else its id, else the file name. A jar that gives neither name nor
// id keeps an empty version even if it states one.
void describe_mod(int dir_fd, const char* raw_name, std::string_view base, ContentItem& item) {
    item.title = std::string(base);
    item.version.clear();
    auto mod_json = read_fabric_mod_json_at(dir_fd, raw_name);
    if (!mod_json) return;
    auto title = json_string_member(*mod_json, "name");
    if (!title) title = json_string_member(*mod_json, "id");
    if (!title) return;
    item.title = *title;
    item.version = json_string_member(*mod_json, "version").value_or("");
}

std::string pack_title(std::string_view base) {
    while (ends_with(base, ".zip")) base.remove_suffix(4);
    return std::string(base);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// The folder is walked on its descriptor and each file looked at by its name
// there, so a folder of thousands of files costs a stat and a lookup each,
// with no path resolved again; a path is built only for a file to hash.
Status list_kind(const fs::path& instance_dir, ContentKind kind, InstanceMeta& meta, const ContentListOptions& options,
                 std::vector<ContentItem>& items) {
    std::string_view folder_name = content_kind_folder(kind);
    fs::path folder = instance_dir / folder_name;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return {};  // a missing folder holds nothing
    int dir_fd = ::dirfd(dir.get());
    // These are views into meta.frozen, which must stay unchanged during the walk; the loop writes
    // to the hash cache only.
    std::unordered_set<std::string_view> frozen(meta.frozen.begin(), meta.frozen.end());
    auto is_frozen = [&](std::string_view key) { return frozen.contains(key); };
    std::string key;
    while (const struct dirent* entry = ::readdir(dir.get())) {
        const char* raw = entry->d_name;
        // `name` is the valid UTF-8 form for keys and display. System calls need `raw`, the bytes
        // on disk, since a converted name might not exist there.
        std::string name = to_valid_utf8(raw);
        std::string_view base = base_name(name);
        if (base.size() < 4 || !ends_with(base, kind_extension(kind))) continue;
        if (kind == ContentKind::mod && is_client_file(name)) continue;
        struct stat info {};
        // Links are not followed, so a symbolic link is left out like a folder, even when it
        // points to a jar.
        if (::fstatat(dir_fd, raw, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;

        ContentItem item;
        item.kind = kind;
        item.enabled = !ends_with(name, disabled_suffix);
        item.size = static_cast<std::uint64_t>(info.st_size);
        std::uint64_t mtime_ms = mtime_ms_of(info);
        key = content_key(folder_name, name);
        auto cached = meta.hash_cache.find(key);
        // Size and modification time must both match for the stored hash to be used again.
        if (cached != meta.hash_cache.end() && cached->second.size == item.size &&
            cached->second.mtime_ms == mtime_ms) {
            item.sha1 = cached->second.sha1;
        } else {
            // A file that cannot be hashed fails the whole listing. The size and time were read
            // before hashing, so if the file changes meanwhile, its new stamp will not match this
            // entry and it is hashed again next time.
            item.sha1 = TRY(options.sha1_file(folder / raw));
            meta.hash_cache.insert_or_assign(key, HashEntry{item.size, mtime_ms, item.sha1});
        }
        // A saved reference goes before what the file says of itself. Its frozen state is looked
        // up by project id; a file without a reference is looked up by its name without
        // ".disabled", so switching it off does not unfreeze it.
        if (auto ref = meta.content.find(key); ref != meta.content.end()) {
            item.title = ref->second.title;
            item.version = ref->second.version_number;
            item.icon_url = ref->second.icon_url;
            item.project_id = ref->second.project_id;
            item.frozen = is_frozen(ref->second.project_id);
        } else {
            if (kind == ContentKind::mod) {
                describe_mod(dir_fd, raw, base, item);
            } else {
                item.title = pack_title(base);
            }
            item.frozen = is_frozen(without_disabled_suffixes(name));
        }
        // `base` is a view into `name`, so the name may be moved away only after its last use.
        item.file = std::move(name);
        items.push_back(std::move(item));
    }
    return {};
}

}  // namespace

Result<std::vector<ContentItem>> list_content(const fs::path& instance_dir, InstanceMeta& meta,
                                              const ContentListOptions& options) {
    std::vector<ContentItem> items;
    for (ContentKind kind : listed_kinds) TRY(list_kind(instance_dir, kind, meta, options, items));
    // Each title is lowered once here instead of in every comparison. The index then leads back to
    // the item, and equal titles keep the order in which they were listed.
    std::vector<std::pair<std::string, std::size_t>> order;
    order.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) order.emplace_back(unicode_lower(items[i].title), i);
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ContentItem> sorted;
    sorted.reserve(items.size());
    for (const auto& [title, index] : order) sorted.push_back(std::move(items[index]));
    return sorted;
}

// Hashing runs on a copy of the metadata, before the update starts. Only the new or changed hash
// entries are then merged into the metadata being updated, so other fields that changed in the
// meantime are not overwritten by the older copy. If saving fails, the listing is not returned
// either.
Result<std::vector<ContentItem>> list_and_save_content(InstanceMetaLocks& locks, const fs::path& instance_dir,
                                                       const ContentListOptions& options) {
    InstanceMeta meta = TRY(load_instance_meta(instance_dir));
    HashCache before = meta.hash_cache;
    auto items = TRY(list_content(instance_dir, meta, options));
    HashCache hashed = changed_hash_entries(before, meta.hash_cache);
    if (hashed.empty()) return items;  // every hash was cached: nothing to save
    TRY(update_instance_meta(locks, instance_dir, [&](InstanceMeta& fresh) -> Status {
        for (const auto& [key, entry] : hashed) fresh.hash_cache.insert_or_assign(key, entry);
        return {};
    }));
    return items;
}

// The job owns its path and metadata because it runs on another thread. It hands the metadata back
// with the items, since the listing may have added hashes to it.
Async<Result<std::pair<std::vector<ContentItem>, InstanceMeta>>> content_list_job(asio::thread_pool& pool,
                                                                                  fs::path instance_dir,
                                                                                  InstanceMeta meta) {
    auto job = [dir = std::move(instance_dir),
                meta = std::move(meta)]() mutable -> Result<std::pair<std::vector<ContentItem>, InstanceMeta>> {
        auto items = TRY(list_content(dir, meta));
        return std::pair{std::move(items), std::move(meta)};
    };
    auto running = offload(pool, std::move(job));
    co_return co_await std::move(running);
}

// Entries found only in `before` are not reported, so merging the result adds or replaces but
// never deletes.
HashCache changed_hash_entries(const HashCache& before, const HashCache& after) {
    HashCache changed;
    for (const auto& [key, entry] : after) {
        auto old = before.find(key);
        if (old == before.end() || old->second != entry) changed.emplace(key, entry);
    }
    return changed;
}

// Takes off every trailing ".disabled", where base_name takes one: "a.jar.disabled.disabled" gives
// "a.jar".
std::string without_disabled_suffixes(std::string_view name) {
    while (ends_with(name, disabled_suffix)) name.remove_suffix(disabled_suffix.size());
    return std::string(name);
}

// Returns the file's new name: "a.jar" switched off becomes "a.jar.disabled". A file already in
// the wanted state returns its name without any access to the disk.
Result<std::string> set_content_enabled(const fs::path& instance_dir, ContentKind kind, const std::string& file,
                                        bool enabled) {
    std::string base(base_name(file));
    TRY(check_file_name(base));
    std::string wanted = enabled ? base : base + std::string(disabled_suffix);
    if (wanted == file) return wanted;
    fs::path folder = instance_dir / content_kind_folder(kind);
    auto renamed = rename_no_replace(folder / file, folder / wanted);
    if (!renamed) return fail(std::move(renamed.error().add_context("rename " + file)));
    return wanted;
}

Status remove_content(const fs::path& instance_dir, InstanceMeta& meta, ContentKind kind, const std::string& file) {
    TRY(check_file_name(file));
    fs::path path = instance_dir / content_kind_folder(kind) / file;
    // The file goes first: if it cannot be deleted, or does not exist, the metadata keeps its
    // entries.
    if (::unlink(path.c_str()) != 0) return fail(errno_error(errno).add_context("remove " + file));
    std::string key = content_key(content_kind_folder(kind), file);
    meta.content.erase(key);
    meta.hash_cache.erase(key);
    return {};
}

// Returns how many files gained a reference. With five files, two of them already linked, three
// hashes are sent; if two are found, the result is 2. `meta` is held by reference across the
// waits, so it must outlive the coroutine.
Async<Result<std::uint32_t>> identify_content(fs::path instance_dir, ModrinthClient modrinth, InstanceMeta& meta) {
    CO_TRY_AWAIT(auto listed, content_list_job(modrinth.http->blocking_pool(), instance_dir, meta));
    const std::vector<ContentItem>& items = listed.first;
    // Taken over before any request, so the computed hashes remain in `meta` even if a request
    // fails.
    meta.hash_cache = std::move(listed.second.hash_cache);

    // These pointers lead into `listed`, which must stay unchanged until the last loop is done.
    std::vector<const ContentItem*> unknown;
    std::vector<std::string> hashes;
    for (const auto& item : items) {
        if (item.project_id) continue;
        unknown.push_back(&item);
        hashes.push_back(item.sha1);
    }
    if (unknown.empty()) co_return 0u;

    CO_TRY_AWAIT(auto versions, versions_by_hashes(modrinth, hashes));
    std::vector<std::string> project_ids;
    for (const auto& [hash, version] : versions) project_ids.push_back(version.project_id);
    // Without the projects the references keep the files' own titles.
    auto asking = projects_by_ids(modrinth, project_ids);
    auto projects = co_await std::move(asking);
    if (!projects) projects = std::vector<Project>{};

    std::uint32_t identified = 0;
    for (const ContentItem* item : unknown) {
        auto found = versions.find(item->sha1);
        // A hash without a known version leaves its file unlinked and uncounted.
        if (found == versions.end()) continue;
        const Version& version = found->second;
        auto project = std::find_if(projects->begin(), projects->end(),
                                    [&](const Project& p) { return p.id == version.project_id; });
        bool known = project != projects->end();
        meta.content.insert_or_assign(
            content_key(content_kind_folder(item->kind), item->file),
            ContentRef{version.project_id, version.id, version.version_number, known ? project->title : item->title,
                       known ? project->icon_url : std::nullopt, item->kind});
        ++identified;
    }
    co_return identified;
}

}  // namespace corvanel
