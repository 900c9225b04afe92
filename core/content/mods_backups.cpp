#include "core/content/mods_backups.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <vector>

#include "core/client/files.hpp"
#include "core/support/files.hpp"
#include "core/support/system.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

bool is_mods_backup_id(std::string_view id);

constexpr std::string_view mods_prefix = "mods/";

Error errno_now() { return errno_error(errno); }

// A full copy of a regular file (links followed at the source), replacing the
// target. Returns the bytes copied; the error is the system's text alone.
Result<std::uint64_t> copy_regular_file(const fs::path& from, const fs::path& to) {
    OwnedFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) return fail(errno_now());
    struct stat info {};
    if (::fstat(in.get(), &info) != 0) return fail(errno_now());
    if (S_ISDIR(info.st_mode)) return fail(errno_error(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    // A link in the way (say, to a jar shared between instances) is replaced,
    // never written through: its target lies outside this folder.
    constexpr int flags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    OwnedFd out(::open(to.c_str(), flags, info.st_mode & 07777));
    if (!out && errno == ELOOP && ::unlink(to.c_str()) == 0)
        out = OwnedFd(::open(to.c_str(), flags, info.st_mode & 07777));
    if (!out) return fail(errno_now());
    std::uint64_t copied = 0;
    Status status = copy_fd_contents(in.get(), out.get(), copied);
    if (status && ::close(out.release()) != 0) status = fail(errno_now());
    if (!status) {
        ::unlink(to.c_str());  // a torn copy is worse than none
        return fail(std::move(status).error());
    }
    return copied;
}

struct ModFile {
    fs::path name;     // as the folder holds it
    std::string text;  // for the rules and messages, invalid UTF-8 replaced
};

// The regular files directly in `folder` that are not the launcher's own;
// entries that cannot be read are skipped. Links are judged as links.
Result<std::vector<ModFile>> list_mod_files(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(system_error(ec));
    std::vector<ModFile> files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        fs::path name = it->path().filename();
        std::string text = to_valid_utf8(name.native());
        if (is_client_file(text)) continue;
        std::error_code type_ec;
        fs::file_status status = it->symlink_status(type_ec);
        if (type_ec || !fs::is_regular_file(status)) continue;
        files.push_back({std::move(name), std::move(text)});
    }
    return files;
}

// The entry names of a folder in listing order.
Result<std::vector<fs::path>> list_names(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return fail(system_error(ec));
    std::vector<fs::path> names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        names.push_back(it->path().filename());
    }
    return names;
}

bool is_mods_key(const std::string& key) { return starts_with(key, mods_prefix); }

template <class Map>
void erase_mods_keys(Map& map) {
    std::erase_if(map, [](const auto& entry) { return is_mods_key(entry.first); });
}

template <class Map>
void replace_mods_keys(Map& target, const Map& source) {
    erase_mods_keys(target);
    for (const auto& [key, value] : source)
        if (is_mods_key(key)) target.insert_or_assign(key, value);
}

bool listed(const InstanceMeta& meta, const std::string& id) {
    return std::any_of(meta.mods_backups.begin(), meta.mods_backups.end(),
                       [&](const ModsBackup& b) { return b.id == id; });
}

// The new backup's folder, made exclusively: a folder or record of the same
// millisecond moves the time, and the id, on by one.
Result<std::pair<std::uint64_t, fs::path>> make_backup_folder(const fs::path& instance_dir, const InstanceMeta& meta,
                                                              const BackupClock& clock) {
    fs::path root = mods_backups_dir(instance_dir);
    TRY(create_dirs(root));
    for (std::uint64_t at = clock();; ++at) {
        std::string id = "mods-" + std::to_string(at);
        if (listed(meta, id)) continue;
        fs::path folder = root / id;
        if (::mkdir(folder.c_str(), 0777) == 0) return std::pair{at, folder};
        if (errno != EEXIST) return fail(errno_now());
    }
}

void prune(const fs::path& instance_dir, InstanceMeta& meta, const std::optional<std::string>& kept_id) {
    auto& list = meta.mods_backups;
    while (list.size() > kept_mods_backups) {
        auto victim =
            std::find_if(list.begin(), list.end(), [&](const ModsBackup& b) { return !kept_id || b.id != *kept_id; });
        if (victim == list.end()) return;
        std::string id = victim->id;
        list.erase(victim);
        // A hand-edited or imported id must never aim the delete elsewhere.
        if (!is_mods_backup_id(id)) continue;
        std::error_code ignored;
        fs::remove_all(mods_backups_dir(instance_dir) / id, ignored);
    }
}

bool names_a_folder_entry(const std::string& id) {
    return !id.empty() && id != "." && id != ".." &&
           id.find_first_of(std::string_view("/:\\\0", 4)) == std::string::npos;
}

// How a file gets into a backup: a copy, or, for the backup a rollback takes of
// the files it is about to delete anyway, a rename into the backup.
enum class Taking { copy, move };

Result<std::uint64_t> take_file(const fs::path& from, const fs::path& to, Taking taking) {
    if (taking == Taking::move) {
        struct stat info {};
        if (::lstat(from.c_str(), &info) == 0 && ::rename(from.c_str(), to.c_str()) == 0)
            return static_cast<std::uint64_t>(info.st_size);
        // Another file system under the backups folder: copy; the rollback then deletes.
    }
    return copy_regular_file(from, to);
}

Result<ModsBackup> take_backup(const fs::path& instance_dir, InstanceMeta& meta, const std::string& reason,
                               const std::optional<std::string>& kept_id, Taking taking, const BackupClock& clock) {
    auto [at_ms, folder] = TRY(make_backup_folder(instance_dir, meta, clock));
    TRY(create_dirs(folder / "mods"));

    ContentMap refs;
    for (const auto& [key, ref] : meta.content)
        if (is_mods_key(key)) refs.emplace(key, ref);
    TRY(write_file_atomic(folder / content_map_file, write_content_map(refs)));

    ModsBackup backup{"mods-" + std::to_string(at_ms), at_ms, reason, 0, 0};
    fs::path mods = instance_dir / "mods";
    // A missing or unreadable mods folder backs up as empty.
    auto files = list_mod_files(mods).value_or(std::vector<ModFile>{});
    for (const auto& file : files) {
        auto taken = take_file(mods / file.name, folder / "mods" / file.name, taking);
        if (!taken) {
            // Files already moved out of the mods folder must stay listed.
            if (taking == Taking::move && backup.files > 0) {
                meta.mods_backups.push_back(backup);
                prune(instance_dir, meta, kept_id);
            }
            return fail(std::move(taken.error().add_context("back up " + file.text)));
        }
        backup.files += 1;
        backup.bytes += *taken;
    }

    meta.mods_backups.push_back(backup);
    prune(instance_dir, meta, kept_id);
    return backup;
}

}  // namespace

fs::path mods_backups_dir(const fs::path& instance_dir) { return instance_dir / ".corvanel" / "backups"; }

namespace {

// "mods-" followed by decimal digits: the only ids whose folders pruning deletes.
bool is_mods_backup_id(std::string_view id) {
    constexpr std::string_view prefix = "mods-";
    if (!starts_with(id, prefix) || id.size() == prefix.size()) return false;
    return std::all_of(id.begin() + prefix.size(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

Result<ModsBackup> backup_mods(const fs::path& instance_dir, InstanceMeta& meta, const std::string& reason,
                               const std::optional<std::string>& kept_id, const BackupClock& clock) {
    return take_backup(instance_dir, meta, reason, kept_id, Taking::copy, clock);
}

Result<ModsBackup> restore_mods_backup(const fs::path& instance_dir, InstanceMeta& meta, const std::string& backup_id,
                                       const BackupClock& clock) {
    if (!names_a_folder_entry(backup_id) || !listed(meta, backup_id))
        return fail(std::string(backup_missing_text), ErrorKind::not_found);
    fs::path source = mods_backups_dir(instance_dir) / backup_id;
    std::error_code ec;
    if (!fs::is_directory(source / "mods", ec)) return fail(std::string(backup_folder_missing_text));

    // The current files are deleted next, so they move into their backup
    // instead of being copied there and deleted.
    ModsBackup made = TRY(take_backup(instance_dir, meta, "Before rollback", backup_id, Taking::move, clock));

    fs::path mods = instance_dir / "mods";
    TRY(create_dirs(mods));
    for (const auto& file : TRY(list_mod_files(mods))) {
        if (::unlink((mods / file.name).c_str()) != 0) return fail(errno_now().add_context("remove " + file.text));
    }
    for (const auto& name : TRY(list_names(source / "mods"))) {
        auto copied = copy_regular_file(source / "mods" / name, mods / name);
        if (!copied) return fail(std::move(copied.error().add_context("restore " + to_valid_utf8(name.native()))));
    }

    erase_mods_keys(meta.content);
    erase_mods_keys(meta.hash_cache);
    // Without readable references the mods come back unidentified, never as a failure.
    if (auto text = read_file(source / content_map_file)) {
        if (auto refs = read_json_text<ContentMap>(*text)) {
            for (auto& [key, ref] : *refs) meta.content.insert_or_assign(key, std::move(ref));
        }
    }
    return made;
}

Status save_mods_changes(InstanceMetaLocks& locks, const fs::path& instance_dir, const InstanceMeta& changed,
                         bool mods_entries) {
    auto saved = update_instance_meta(locks, instance_dir, [&](InstanceMeta& fresh) -> Status {
        fresh.mods_backups = changed.mods_backups;
        if (mods_entries) {
            replace_mods_keys(fresh.content, changed.content);
            replace_mods_keys(fresh.hash_cache, changed.hash_cache);
        }
        return {};
    });
    if (!saved) return fail(std::move(saved.error()));
    return {};
}

Result<ModsBackup> rollback_mods_backup(InstanceMetaLocks& locks, const fs::path& instance_dir,
                                        const std::string& backup_id, const BackupClock& clock) {
    InstanceMeta meta = TRY(load_instance_meta(instance_dir));
    auto before = meta.mods_backups;
    auto restored = restore_mods_backup(instance_dir, meta, backup_id, clock);
    if (!restored) {
        // Refused before anything changed: corvanel.json stays as it is.
        if (meta.mods_backups == before) return restored;
        TRY(save_mods_changes(locks, instance_dir, meta, false));
        return restored;
    }
    TRY(save_mods_changes(locks, instance_dir, meta, true));
    return restored;
}

std::string write_mods_backup_json(const ModsBackup& backup) { return dump_compact(mods_backup_reply(backup)); }

Json mods_backup_value(const ModsBackup& backup) {
    Json value = Json::object();
    value["at_ms"] = backup.at_ms;
    value["bytes"] = backup.bytes;
    value["files"] = backup.files;
    value["id"] = backup.id;
    value["reason"] = backup.reason;
    return value;
}

Json mods_backup_reply(const ModsBackup& backup) {
    // Texts of a record are valid UTF-8 once read; the writer cannot fail.
    return *to_json_value(backup);
}

}  // namespace corvanel
