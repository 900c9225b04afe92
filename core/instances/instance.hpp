// An instance's own record, corvanel.json: its name and versions, the
// player's launch options, the history the launcher keeps and the Modrinth
// references of its content. Every change is one load-change-save of the whole
// record through update_instance_meta, so concurrent changes keep each other.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/instances/backup_records.hpp"
#include "core/instances/content.hpp"
#include "core/instances/crash_records.hpp"
#include "core/instances/launch_records.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct InstanceMeta {
    std::string id;
    std::string name;
    std::string minecraft;
    std::string fabric_loader;
    std::string preset;  // "optimized", "blank" or "import"
    std::uint64_t created_ms = 0;
    std::optional<std::uint64_t> last_played_ms;
    std::optional<LaunchTimes> last_launch;
    std::optional<std::uint64_t> best_to_title_ms;
    std::uint32_t memory_mb = 4096;
    bool app_cds = false;
    bool corvanel_client = true;
    std::optional<fs::path> java_override;
    bool fast_java = false;
    bool fps_boost = false;
    ContentMap content;
    HashCache hash_cache;
    std::uint64_t playtime_ms = 0;
    std::optional<std::string> icon;
    std::string window_mode = "windowed";
    std::optional<std::string> graphics_preset;
    std::vector<FpsResult> fps_results;
    std::vector<ModsBackup> mods_backups;
    std::vector<std::string> frozen;
    std::vector<RecentServer> recent_servers;
    std::optional<Diagnosis> last_crash;
    bool favorite = false;
    std::string gc;  // empty stands for "auto"
    std::vector<std::string> synced;
    std::vector<std::string> managed;  // projects the launcher added; the client-mod step drops the ones it replaces
    friend bool operator==(const InstanceMeta&, const InstanceMeta&) = default;
};

inline constexpr const char* instance_meta_file = "corvanel.json";

Result<InstanceMeta> read_instance_meta(std::string_view text);
// The pretty text of corvanel.json; fails only on a java_override that is not UTF-8.
Result<std::string> write_instance_meta(const InstanceMeta& meta);

// "no corvanel.json in <dir>: <why>", or the reader's message.
Result<InstanceMeta> load_instance_meta(const fs::path& dir);
Status save_instance_meta(const fs::path& dir, const InstanceMeta& meta);

// What the mod checks need of the record: the game's and the loader's versions
// and the fast Java switch, read without the rest (its content references and
// hashes name every file, thousands in a large pack).
struct InstanceGame {
    std::string minecraft;
    std::string fabric_loader;
    bool fast_java = false;
};

// The same messages as load_instance_meta.
Result<InstanceGame> load_instance_game(const fs::path& dir);

// One lock per instance folder, so load-change-save cycles of one instance take
// turns. Entries live for the run; there is one per instance touched.
class InstanceMetaLocks {
public:
    std::shared_ptr<std::mutex> lock_for(const fs::path& dir);

private:
    std::mutex registry_lock_;
    std::map<std::string, std::shared_ptr<std::mutex>> locks_;
};

// Loads the record under the instance's lock, lets `change` alter the keys it
// owns, and saves. A failing `change` ends the cycle before the save. Returns
// the record as saved. Long tasks call this at the end, never hold it across
// their work.
Result<InstanceMeta> update_instance_meta(InstanceMetaLocks& locks, const fs::path& dir,
                                          const std::function<Status(InstanceMeta&)>& change);

// id + "|" + active account uuid + "|" + theme + "|" + the compact record; the
// text stands for the instance's launch-relevant state. The caller copies the
// uuid and theme out of the shared state (accounts, then settings, never both).
std::string instance_meta_to_json(const std::string& id, const std::string& active_uuid, const std::string& theme,
                                  const InstanceMeta& meta);

template <>
inline constexpr auto fields<InstanceMeta> = record_fields(
    "InstanceMeta", field("id", &InstanceMeta::id, required), field("name", &InstanceMeta::name, required),
    field("minecraft", &InstanceMeta::minecraft, required),
    field("fabric_loader", &InstanceMeta::fabric_loader, required), field("preset", &InstanceMeta::preset, required),
    field("created_ms", &InstanceMeta::created_ms, required), field("last_played_ms", &InstanceMeta::last_played_ms),
    field("last_launch", &InstanceMeta::last_launch), field("best_to_title_ms", &InstanceMeta::best_to_title_ms),
    field("memory_mb", &InstanceMeta::memory_mb), field("app_cds", &InstanceMeta::app_cds),
    field("corvanel_client", &InstanceMeta::corvanel_client), field("java_override", &InstanceMeta::java_override),
    field("fast_java", &InstanceMeta::fast_java), field("fps_boost", &InstanceMeta::fps_boost),
    field("content", &InstanceMeta::content), field("hash_cache", &InstanceMeta::hash_cache),
    field("playtime_ms", &InstanceMeta::playtime_ms), field("icon", &InstanceMeta::icon),
    field("window_mode", &InstanceMeta::window_mode), field("graphics_preset", &InstanceMeta::graphics_preset),
    field("fps_results", &InstanceMeta::fps_results), field("mods_backups", &InstanceMeta::mods_backups),
    field("frozen", &InstanceMeta::frozen), field("recent_servers", &InstanceMeta::recent_servers),
    field("last_crash", &InstanceMeta::last_crash), field("favorite", &InstanceMeta::favorite),
    field("gc", &InstanceMeta::gc), field("synced", &InstanceMeta::synced), field("managed", &InstanceMeta::managed));

template <>
inline constexpr auto fields<InstanceGame> = record_fields(
    "InstanceMeta", field("minecraft", &InstanceGame::minecraft, required),
    field("fabric_loader", &InstanceGame::fabric_loader, required), field("fast_java", &InstanceGame::fast_java));

}  // namespace corvanel
