/*
 * Works out which files in the data folder no instance needs, adds up their sizes and deletes the
 * chosen groups. plan_storage_groups first gathers what the instances' launch records use, then
 * lists everything else by group; scan_storage only reports that plan, while clean_storage makes a
 * fresh one and passes it to delete_planned_groups. If one instance has no usable record, the
 * shared groups are left out and only old logs are planned. Listing and deleting both walk down
 * from a descriptor of the data folder, one name at a time and never through a link, so they reach
 * the same files.
 */
#include "core/files/cleaner.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <unordered_set>

#include "core/files/walk.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "core/instances/spec.hpp"
#include "core/support/files.hpp"
#include "core/support/owned_fd.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// The fixed texts of one group; the id is what callers of the clean pass to choose it.
struct Group {
    const char* id;
    const char* label;
    const char* detail;
};

// plan_storage_groups picks these rows by index, 0 to 4, so a change of order or a new row must be
// matched there.
constexpr Group group_table[] = {
    {"versions", "Old Minecraft versions", "Game files for versions no instance uses"},
    {"libraries", "Unused libraries", "Libraries of old Minecraft, Fabric and Java versions"},
    {"assets", "Unused game assets", "Sounds and languages only old versions used"},
    {"java", "Unused Java", "Java versions no instance needs"},
    {"logs", "Old logs and crash reports", "Older than 30 days"},
};

// Starts a group with the texts of its row and no files yet.
PlannedGroup planned(const Group& group) { return {group.id, group.label, group.detail, {}}; }

// A file met while walking. has_time stays false when its details could not be read; size is then
// 0, and the log group leaves the file alone.
struct Found {
    std::string path;
    std::uint64_t size = 0;
    struct timespec mtime {};
    bool has_time = false;
};

// The regular files below a folder, depth first, links never followed, on
// descriptors: `fd` is an open folder whose path text is `prefix`.
void collect_at(int fd, const std::string& prefix, std::vector<Found>& out) {
    // Callers pass a freshly opened descriptor and do not use it again afterwards.
    for_each_entry_at(fd, [&](int dir_fd, const char* name, unsigned char type) {
        struct stat info {};
        bool have_info = false;
        // Some file systems do not report a type with the name, so it has to be looked up.
        // Whatever is neither a folder nor a regular file is set to DT_LNK, which the branches
        // below ignore.
        if (type == DT_UNKNOWN) {
            if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
            have_info = true;
            type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
        }
        std::string path = prefix + "/" + name;
        if (type == DT_DIR) {
            collect_at(open_folder_at(dir_fd, name), path, out);
        } else if (type == DT_REG) {
            // A file whose details cannot be read is still listed, with size 0 and no time.
            Found found{std::move(path), 0, {}, false};
            // The details from the type lookup are used again if there are any, which spares a
            // second call.
            if (have_info || ::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) == 0) {
                found.size = static_cast<std::uint64_t>(info.st_size);
                found.mtime = info.st_mtim;
                found.has_time = true;
            }
            out.push_back(std::move(found));
        }
    });
}

// The names of a path below the data folder, or nothing for one that climbs
// or names the folder itself.
std::optional<std::vector<std::string>> plain_names(const fs::path& relative) {
    // "assets/objects" gives two names; "../x", "/x" and an empty path give nothing. Both the
    // listing and the deleting rely on this to stay below the data folder.
    std::vector<std::string> parts;
    for (const auto& part : relative) {
        const std::string& text = part.native();
        if (text.empty() || text == "." || text == ".." || text == "/") return std::nullopt;
        parts.push_back(text);
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

// Opens the folder `names` leads to from the data folder one component at a
// time, never through a link (-1 when it cannot).
int open_below(int root_fd, const std::vector<std::string>& names) {
    // Works on a duplicate, so the loop can close each folder it leaves while root_fd stays open.
    // The caller closes the result. Without names the result is the data folder itself, which
    // delete_below needs for a file directly in it.
    int fd = ::dup(root_fd);
    for (const auto& name : names) {
        if (fd < 0) return -1;
        int next = open_folder_at(fd, name.c_str());
        ::close(fd);
        fd = next;
    }
    return fd;
}

bool reachable_below(int root_fd, const std::vector<std::string>& names) {
    int fd = open_below(root_fd, names);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// The files below a folder of the data folder, reached the way the clean
// deletes them: what lies behind a link on the way is never offered, since it
// would never be deleted.
std::vector<Found> collect_below(int root_fd, const fs::path& data_dir, const fs::path& relative) {
    std::vector<Found> found;
    auto names = plain_names(relative);
    if (!names || root_fd < 0) return found;
    // The prefix is built on data_dir as given, so the paths can be compared with those in the
    // launch records and cut back by remainder_below when deleting.
    collect_at(open_below(root_fd, *names), (data_dir / relative).native(), found);
    return found;
}

// Sums the sizes of the regular files below a folder, without following links.
std::uint64_t total_size_at(int fd) {
    std::uint64_t total = 0;
    for_each_entry_at(fd, [&](int dir_fd, const char* name, unsigned char type) {
        if (type == DT_DIR) {
            total += total_size_at(open_folder_at(dir_fd, name));
            return;
        }
        // An unknown type goes on to fstatat, and the mode decides between file and folder; other
        // kinds add nothing.
        if (type != DT_REG && type != DT_UNKNOWN) return;
        struct stat info {};
        if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
        if (S_ISREG(info.st_mode)) total += static_cast<std::uint64_t>(info.st_size);
        if (S_ISDIR(info.st_mode)) total += total_size_at(open_folder_at(dir_fd, name));
    });
    return total;
}

// Takes over the files without an in-use test; the callers have already decided that the whole
// folder can go.
void append(std::vector<PlannedFile>& files, std::vector<Found>&& found) {
    for (auto& f : found) files.push_back({fs::path(std::move(f.path)), f.size});
}

bool is_link(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

// Each component of `base` starts `path`; the rest, or none.
std::optional<fs::path> remainder_below(const fs::path& base, const fs::path& path) {
    // Compares whole components, so "/a/data" is no base of "/a/data2/x". For
    // "/a/data/libraries/x.jar" the rest is "libraries/x.jar"; for the base itself it is an empty
    // path, not none.
    auto [b, p] = std::mismatch(base.begin(), base.end(), path.begin(), path.end());
    if (b != base.end()) return std::nullopt;
    fs::path rest;
    for (; p != path.end(); ++p) rest /= *p;
    return rest;
}

// Every path an instance's launch record names lies in this data folder; one
// written under another spelling of it cannot be matched, so such an instance
// counts as not installed rather than having its files offered.
bool paths_inside(const InstanceSpec& spec, const std::string& root_prefix) {
    // root_prefix ends in a slash, so a neighbour such as "/a/data2/x" does not pass for
    // "/a/data".
    auto inside = [&](const fs::path& p) { return starts_with(slash_path(p), root_prefix); };
    if (!inside(spec.game_jar)) return false;
    for (const auto& entry : spec.classpath)
        if (!inside(entry)) return false;
    for (const auto& file : spec.index)
        if (!inside(file.path.to_path())) return false;
    return true;
}

bool older_than(const struct timespec& time, std::int64_t cutoff_ms) {
    // Whole milliseconds, rounded down: a time within the cutoff's own millisecond is not older.
    std::int64_t ms = static_cast<std::int64_t>(time.tv_sec) * 1000 + time.tv_nsec / 1000000;
    return ms < cutoff_ms;
}

// Unlinks the file by walking from the resolved data folder one component at a
// time, never through a link: the file deleted is the one below the data folder.
bool delete_below(int root_fd, const fs::path& relative) {
    auto parts = plain_names(relative);
    if (!parts) return false;
    // The last name is the file and the others are the folders to open: "libraries/a/b.jar" opens
    // libraries, then a, and unlinks b.jar there.
    std::string name = std::move(parts->back());
    parts->pop_back();
    int fd = open_below(root_fd, *parts);
    if (fd < 0) return false;
    // Without AT_REMOVEDIR this removes no folder, and a link is removed itself, not its target.
    bool removed = ::unlinkat(fd, name.c_str(), 0) == 0;
    ::close(fd);
    return removed;
}

// Works from the bottom up: a folder that holds only empty folders becomes empty once they are
// removed, and its parent can then remove it.
bool remove_empty_at(int fd) {
    bool empty = true;
    for_each_entry_at(fd, [&](int dir_fd, const char* name, unsigned char type) {
        if (type == DT_UNKNOWN) {
            struct stat info {};
            // When in doubt the folder counts as not empty, so it is kept.
            if (::fstatat(dir_fd, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
                empty = false;
                return;
            }
            // Only folder or not matters here, so everything else is treated as a file.
            type = S_ISDIR(info.st_mode) ? DT_DIR : DT_REG;
        }
        if (type != DT_DIR) {
            empty = false;
            return;
        }
        if (remove_empty_at(open_folder_at(dir_fd, name))) {
            ::unlinkat(dir_fd, name, AT_REMOVEDIR);
        } else {
            empty = false;
        }
    });
    return empty;
}

// Removes the empty folders below `folder`; true when it held nothing else.
bool remove_empty_dirs(const fs::path& folder) {
    // Unlike the data folder itself, a shared folder that is a link is not entered.
    int fd = open_folder(folder, false);
    if (fd < 0) return false;
    return remove_empty_at(fd);
}

}  // namespace

// Gives paths one spelling for comparing as text. Both sides of each lookup must go through it, or
// a used file would look unused.
std::string slash_path(const fs::path& path) {
    std::string text = to_valid_utf8(path.native());
    std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

StoragePlan plan_storage_groups(const fs::path& data_dir, std::uint64_t now_ms) {
    StoragePlan plan;
    const std::string root_prefix = slash_path(data_dir) + "/";
    // The data folder itself may be reached through a link; nothing below it is.
    OwnedFd root(open_folder(data_dir, true));
    auto below = [&](const fs::path& relative) { return collect_below(root.get(), data_dir, relative); };

    // Kept as a list because it is needed twice: for the files in use, and for the logs, which are
    // searched even in instances that are not installed.
    std::vector<fs::path> instances;
    std::error_code ec;
    fs::directory_iterator it(data_dir / "instances", ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        // What a killed import left is no instance; a running import's folder
        // is one that is not installed yet.
        if (!is_dir(it->path()) || import_mark(it->path()) == ImportMark::abandoned) continue;
        instances.push_back(it->path());
    }

    // Three ways to keep something: single files in in_use, whole folders by path in
    // protected_folders, and entries of versions by name in profile_names.
    std::unordered_set<std::string> in_use;
    std::vector<std::string> protected_folders;
    std::vector<std::string> profile_names;
    bool java_25 = false;
    const fs::path runtimes = data_dir / "runtimes";
    for (const auto& instance : instances) {
        // Read apart from the launch record, since that does not give the Fabric profile's name or
        // whether fast_java is set.
        if (auto meta = load_instance_meta(instance)) {
            java_25 = java_25 || meta->fast_java;
            profile_names.push_back("fabric-loader-" + meta->fabric_loader + "-" + meta->minecraft);
        }
        auto spec = load_instance_spec(instance);
        // What this instance uses is unknown, so no shared file can be called unused. The note
        // blocks all shared groups below and names the first such instance.
        if (!spec || !paths_inside(*spec, root_prefix)) {
            if (!plan.note)
                plan.note = to_valid_utf8(instance.filename().native()) +
                            " is not installed yet, so shared game files were not checked.";
            continue;
        }
        // The class path, the game jar, the indexed files and the asset index itself are all
        // recorded; the index is added by hand because its path is built from the name in the
        // record.
        for (const auto& entry : spec->classpath) in_use.insert(slash_path(entry));
        in_use.insert(slash_path(spec->game_jar));
        for (const auto& file : spec->index) in_use.insert(slash_path(file.path.to_path()));
        in_use.insert(slash_path(data_dir / "assets" / "indexes" / (spec->asset_index + ".json")));
        // Protects the first folder below runtimes: "/d/runtimes/r/bin/java" keeps
        // "/d/runtimes/r". A Java elsewhere protects nothing, as the clean does not look there.
        if (auto rest = remainder_below(runtimes, spec->java); rest && !rest->empty())
            protected_folders.push_back(slash_path(runtimes / *rest->begin()));
        if (spec->game_jar.has_parent_path()) protected_folders.push_back(slash_path(spec->game_jar.parent_path()));
    }
    auto is_protected = [&](const fs::path& p) {
        // Matches the whole path and not what lies below it, so it suits only the direct entries
        // of versions and runtimes.
        return std::find(protected_folders.begin(), protected_folders.end(), slash_path(p)) != protected_folders.end();
    };
    auto unused = [&](std::vector<Found>&& found, std::vector<PlannedFile>& files) {
        for (auto& f : found) {
            if (!in_use.contains(slash_path(f.path))) files.push_back({fs::path(std::move(f.path)), f.size});
        }
    };

    // From here on in_use and the protected lists are complete, which the shared groups depend on.
    if (!plan.note) {
        PlannedGroup versions = planned(group_table[0]);
        fs::directory_iterator v(data_dir / "versions", ec);
        for (; !ec && v != fs::directory_iterator(); v.increment(ec)) {
            fs::path entry = v->path();
            std::string name = to_valid_utf8(entry.filename().native());
            // Versions are kept or offered as whole folders, unlike libraries and assets, which
            // are tested file by file.
            if (is_protected(entry)) continue;
            if (std::find(profile_names.begin(), profile_names.end(), name) != profile_names.end()) continue;
            if (is_link(entry)) continue;
            append(versions.files, below(fs::path("versions") / entry.filename()));
        }
        PlannedGroup libraries = planned(group_table[1]);
        unused(below("libraries"), libraries.files);
        PlannedGroup assets = planned(group_table[2]);
        auto asset_files = below(fs::path("assets") / "objects");
        auto index_files = below(fs::path("assets") / "indexes");
        // Objects and indexes are joined into one list, so they form one group and pass the same
        // in-use test.
        std::move(index_files.begin(), index_files.end(), std::back_inserter(asset_files));
        unused(std::move(asset_files), assets.files);
        PlannedGroup java = planned(group_table[3]);
        // Nothing in a runtimes folder that is a link would be deleted.
        bool runtimes_reachable = reachable_below(root.get(), {"runtimes"});
        fs::directory_iterator r(runtimes, ec);
        for (; runtimes_reachable && !ec && r != fs::directory_iterator(); r.increment(ec)) {
            fs::path entry = r->path();
            std::string name = to_valid_utf8(entry.filename().native());
            if (is_protected(entry)) continue;
            // With fast_java set in an instance, a runtime whose name contains "-25." stays even
            // if no launch record points to it.
            if (java_25 && name.find("-25.") != std::string::npos) continue;
            struct stat own {};
            // lstat tells a link from its target, so a linked folder is not taken for a real one.
            if (::lstat(entry.c_str(), &own) != 0) continue;
            if (S_ISDIR(own.st_mode)) {
                append(java.files, below(fs::path("runtimes") / entry.filename()));
            } else if (S_ISREG(own.st_mode) ||
                       (S_ISLNK(own.st_mode) && !is_dir(entry) && fs::is_regular_file(fs::status(entry, ec)))) {
                // The entry itself is offered. For a link to a file the size is the link's own,
                // since deleting it leaves the target in place.
                java.files.push_back({entry, static_cast<std::uint64_t>(own.st_size)});
            }
            // The status call above may leave this entry's own error in ec, which the loop
            // condition also tests.
            ec.clear();
        }
        plan.groups = {std::move(versions), std::move(libraries), std::move(assets), std::move(java)};
    }

    PlannedGroup logs = planned(group_table[4]);
    // Signed on purpose: if now_ms is less than the age, the cutoff turns negative and nothing
    // counts as old, where an unsigned result would wrap to a huge number and take in every log.
    const std::int64_t cutoff = static_cast<std::int64_t>(now_ms) - static_cast<std::int64_t>(old_log_age_ms);
    for (const auto& instance : instances) {
        for (const char* folder : {"logs", "crash-reports"}) {
            for (auto& f : below(fs::path("instances") / instance.filename() / folder)) {
                // A file of unknown age is kept.
                if (!f.has_time || !older_than(f.mtime, cutoff)) continue;
                // Kept whatever its age.
                if (fs::path(f.path).filename() == "latest.log") continue;
                logs.files.push_back({fs::path(std::move(f.path)), f.size});
            }
        }
    }
    // Added even when the note is set, and is then the only group.
    plan.groups.push_back(std::move(logs));
    return plan;
}

StorageScan scan_storage(const fs::path& data_dir, std::uint64_t now_ms) {
    StoragePlan plan = plan_storage_groups(data_dir, now_ms);
    StorageScan scan;
    for (const auto& group : plan.groups) {
        StorageGroup out{group.id, group.label, group.detail, 0, group.files.size()};
        for (const auto& file : group.files) out.bytes += file.size;
        scan.groups.push_back(std::move(out));
    }
    // Covers the whole data folder, used files included, so it is not the sum of the groups.
    scan.total_bytes = total_size_at(open_folder(data_dir, true));
    scan.note = plan.note;
    return scan;
}

std::uint64_t clean_storage(const fs::path& data_dir, const std::vector<std::string>& groups, std::uint64_t now_ms) {
    // Plans afresh instead of taking an earlier scan's result, so a file that has come into use
    // since then is not deleted.
    return delete_planned_groups(data_dir, plan_storage_groups(data_dir, now_ms), groups);
}

std::uint64_t delete_planned_groups(const fs::path& data_dir, const StoragePlan& plan,
                                    const std::vector<std::string>& groups) {
    std::uint64_t freed = 0;
    int root_fd = open_folder(data_dir, true);
    if (root_fd >= 0) {
        for (const auto& group : plan.groups) {
            // Only groups named by the caller are touched; an id that is not in the plan has no
            // effect.
            if (std::find(groups.begin(), groups.end(), group.id) == groups.end()) continue;
            for (const auto& file : group.files) {
                auto relative = remainder_below(data_dir, file.path);
                // Only files that were really unlinked count, with the size noted in the plan.
                if (relative && delete_below(root_fd, *relative)) freed += file.size;
            }
        }
        ::close(root_fd);
    }
    // Runs whichever groups were chosen. The four folders themselves stay; only empty folders
    // below them go.
    for (const char* shared : {"versions", "libraries", "assets", "runtimes"}) remove_empty_dirs(data_dir / shared);
    return freed;
}

}  // namespace corvanel
