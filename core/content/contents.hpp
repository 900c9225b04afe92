// An instance's installed content: the mods, resource packs and shader packs in
// its folders, each with its SHA-1 (cached in corvanel.json by size and time),
// its Modrinth reference and its freeze state; switching files on and off,
// removing them, and identifying unknown files on Modrinth.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/modrinth_requests.hpp"
#include "core/instances/instance.hpp"
#include "core/support/async.hpp"
#include "core/support/digest.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct ContentItem {
    ContentKind kind = ContentKind::mod;
    std::string file;  // as on disk, ".disabled" included; invalid UTF-8 replaced
    bool enabled = true;
    std::uint64_t size = 0;
    std::string sha1;
    std::string title;
    std::string version;
    std::optional<std::string> icon_url;
    std::optional<std::string> project_id;
    bool frozen = false;
    friend bool operator==(const ContentItem&, const ContentItem&) = default;
};

struct ContentListOptions {
    // Hashes a file that the cache does not vouch for; a failure is the system's error alone.
    std::function<Result<std::string>(const fs::path&)> sha1_file = [](const fs::path& path) {
        return file_digest_hex(HashKind::sha1, path).map_error([](const Error& e) { return Error(e.root_cause()); });
    };
};

// The items of "mods", "resourcepacks" and "shaderpacks", sorted by title in
// lower case (ties keep folder and listing order). Adds or replaces the
// `hash_cache` entries of files it hashed; a file that cannot be hashed fails
// the whole listing.
Result<std::vector<ContentItem>> list_content(const fs::path& instance_dir, InstanceMeta& meta,
                                              const ContentListOptions& options = {});

// Load, list and save the hash entries the listing computed, over the record
// as it is on disk by then (hashing holds no lock, so a change saved meanwhile
// stays).
Result<std::vector<ContentItem>> list_and_save_content(InstanceMetaLocks& locks, const fs::path& instance_dir,
                                                       const ContentListOptions& options = {});

// The listing on the blocking pool; saves nothing.
Async<Result<std::pair<std::vector<ContentItem>, InstanceMeta>>> content_list_job(asio::thread_pool& pool,
                                                                                  fs::path instance_dir,
                                                                                  InstanceMeta meta);

// The entries of `after` that are new or differ from `before`: what a listing
// hashed, for saving over the record as it is on disk then.
HashCache changed_hash_entries(const HashCache& before, const HashCache& after);

// The name with every trailing ".disabled" removed: the freeze key of a file.
std::string without_disabled_suffixes(std::string_view name);

// Switches a file on (no ".disabled") or off (".disabled" added) and returns
// its new name. Never replaces another file: with both x.jar and
// x.jar.disabled present the switch fails.
Result<std::string> set_content_enabled(const fs::path& instance_dir, ContentKind kind, const std::string& file,
                                        bool enabled);

// Deletes the file for good, then drops its key from `content` and `hash_cache`.
Status remove_content(const fs::path& instance_dir, InstanceMeta& meta, ContentKind kind, const std::string& file);

// Looks the files without a reference up by SHA-1 and stores a reference for
// each one Modrinth knows; returns how many. Changes `meta` in memory only;
// the listing runs on the blocking pool.
Async<Result<std::uint32_t>> identify_content(fs::path instance_dir, ModrinthClient modrinth, InstanceMeta& meta);

template <>
inline constexpr auto fields<ContentItem> = record_fields(
    "ContentItem", field("kind", &ContentItem::kind, required), field("file", &ContentItem::file, required),
    field("enabled", &ContentItem::enabled, required), field("size", &ContentItem::size, required),
    field("sha1", &ContentItem::sha1, required), field("title", &ContentItem::title, required),
    field("version", &ContentItem::version, required), field("icon_url", &ContentItem::icon_url),
    field("project_id", &ContentItem::project_id), field("frozen", &ContentItem::frozen, required));

}  // namespace corvanel
