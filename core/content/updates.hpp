// Updates of installed content: the check that asks Modrinth, once per kind,
// for the newest version of each identified file; the replacement of one file
// by its newer version; and the two update runs built on it, each saving its
// own change after every item over the record as it is on disk then, while
// the next item's file is already being fetched.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/content/contents.hpp"
#include "core/content/modrinth_requests.hpp"
#include "core/content/mods_backups.hpp"
#include "core/instances/instance.hpp"
#include "core/support/async.hpp"
#include "core/support/json_node.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr std::string_view nothing_to_update_text = "Nothing to update. Check for updates again.";

// One available update of an installed file, as the last check found it.
struct PendingUpdate {
    std::string file;  // as listed, ".disabled" included
    std::string title;
    std::string current;  // the installed version text
    std::string latest;   // the newer version's number
    Version version;
    ContentKind kind = ContentKind::mod;
    friend bool operator==(const PendingUpdate&, const PendingUpdate&) = default;
};

// What the interface sees of an update: never the version record.
struct UpdateItem {
    ContentKind kind = ContentKind::mod;
    std::string file;
    std::string title;
    std::string current;
    std::string latest;
};

UpdateItem update_item(const PendingUpdate& update);

// The updates whose file is one of the names, in the updates' order, each once.
std::vector<PendingUpdate> pending_updates_for(const std::vector<PendingUpdate>& updates,
                                               const std::vector<std::string>& files);

// The newer version the reply offers for the item, or none: none when the
// reply lacks its hash, when its reference already names that version, or when
// its file already is that version's main file. A version without files counts.
const Version* update_candidate(const ContentItem& item, const VersionsByHash& reply, const InstanceMeta& meta);

// Lists the instance's content on the blocking pool and asks once per kind
// with eligible items; mods, then resource packs, then shader packs. Saves
// nothing: the hashes a listing computes are dropped.
Async<Result<std::vector<PendingUpdate>>> check_updates(asio::thread_pool& pool, ModrinthClient modrinth,
                                                        fs::path instance_dir);

// What an update run works on, copied when it starts.
struct UpdateRun {
    fs::path instance_dir;
    std::vector<PendingUpdate> updates;
    HttpClientPtr http;
    BackupClock clock = now_ms;
};

struct UpdatedItem {
    std::string title;
    std::string from;
    std::string to;
};

struct FailedItem {
    std::string title;
    std::string error;
};

struct UpdateAllResult {
    std::string instance_id;
    ModsBackup backup;
    std::vector<UpdatedItem> updated;
    std::vector<FailedItem> failed;
};

// Backs the mods up, then updates each item, going on past failures. `locks`
// must outlive the run.
Async<Result<Json>> update_all_task(InstanceMetaLocks& locks, TaskProgressPtr progress, UpdateRun run);

// Updates each item without a backup and stops at the first failure, with the
// items before it saved. `locks` must outlive the run.
Async<Result<Json>> apply_updates_task(InstanceMetaLocks& locks, TaskProgressPtr progress, UpdateRun run);

template <>
inline constexpr auto fields<UpdateItem> = record_fields("UpdateItem", field("kind", &UpdateItem::kind, required),
                                                         field("file", &UpdateItem::file, required),
                                                         field("title", &UpdateItem::title, required),
                                                         field("current", &UpdateItem::current, required),
                                                         field("latest", &UpdateItem::latest, required));

}  // namespace corvanel
