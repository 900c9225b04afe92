/*
 * Copies a fixed set of game settings, some single files and one folder, between an instance and
 * the data folder's "synced" folder. A kind name is first turned into a relative item path, and
 * the same path is then used below both roots, so pull and push differ only in which root is the
 * source. The copy step looks at what the source is on disk, not at the kind, to choose between
 * replacing a file and merging a folder. Switching a kind on either seeds the shared copy or sets
 * the instance's own file aside. Nothing is kept in memory between calls.
 */
#include "core/instances/synced.hpp"

#include <array>

#include "core/support/files.hpp"
#include "core/support/json_node.hpp"
#include "core/support/system.hpp"

namespace corvanel {
namespace {

struct SyncedKind {
    std::string_view kind;
    std::string_view item;
};

// The array size is part of the type, so a sixth kind needs the 5 raised too. Both lookups below
// read this table, which keeps the accepted names and the paths in step.
constexpr std::array<SyncedKind, 5> synced_kinds{{
    {"options", "options.txt"},
    {"servers", "servers.dat"},
    {"resourcepacks", "resourcepacks"},
    {"commands", "command_history.txt"},
    {"hotbars", "hotbar.nbt"},
}};

std::string quoted(std::string_view text) {
    // The whole text as one JSON string: quotes, backslashes and control characters escaped.
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Error system_error_of(std::error_code ec) { return system_error(ec); }

Status copy_file_over(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(Error(system_error_of(ec)).add_context("copy " + source.string()));
    return {};
}

// Synced files are a few kilobytes of game settings; they are replaced whole,
// keeping the source's permission bits.
Status copy_synced_file(const fs::path& source, fs::perms mode, const fs::path& destination) {
    auto bytes = read_file(source);
    if (!bytes) return fail(Error(bytes.error().root_cause()).add_context("copy " + source.string()));
    // The mask keeps permission and set-id bits and drops any other value in `mode`. Missing
    // parent folders are created, so the first push works before "synced" exists.
    return write_file_atomic(destination, *bytes,
                             {.mode = mode & fs::perms::all, .fsync = false, .create_parents = true});
}

Status copy_synced_folder(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    // Checked before create_directories, so the caller gets a message that names the clash instead
    // of a bare system error.
    if (fs::is_regular_file(destination, ec)) return fail(destination.string() + " is a file, not a folder");
    fs::create_directories(destination, ec);
    if (ec) return fail(system_error_of(ec));
    auto entries = TRY(list_dir(source));
    for (const auto& entry : entries) {
        fs::path from = entry.path();
        fs::path to = destination / from.filename();
        std::error_code entry_ec;
        // symlink_status does not follow links, so a link at the target counts as existing even
        // when what it points to is gone.
        bool exists = fs::exists(fs::symlink_status(to, entry_ec));
        if (fs::is_directory(from, entry_ec)) {
            // A subfolder is copied whole or not at all: once one of that name exists, changes
            // inside it are not carried over.
            if (!exists) TRY(copy_dir_recursive(from, to));
            continue;
        }
        std::error_code size_ec;
        // Sizes are compared only when the target exists. A 400-byte file over another of 400
        // bytes is left alone; against one of 380 bytes it is copied again.
        bool same_size = exists && fs::file_size(from, size_ec) == fs::file_size(to, size_ec) && !size_ec;
        if (!same_size) TRY(copy_file_over(from, to));
    }
    return {};
}

// The item's path relative to the instance (and to the shared folder), or
// "unknown synced setting \"<kind>\"".
Result<fs::path> synced_item(std::string_view kind) {
    for (const auto& k : synced_kinds) {
        if (k.kind == kind) return fs::path(std::string(k.item));
    }
    return fail("unknown synced setting " + quoted(kind));
}

}  // namespace

bool is_synced_kind(std::string_view kind) {
    for (const auto& k : synced_kinds) {
        if (k.kind == kind) return true;
    }
    return false;
}

Status copy_synced_item(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    auto status = fs::status(source, ec);
    // A source that is missing or cannot be queried counts as nothing to copy, so an instance
    // without a hotbar.nbt still syncs its other kinds.
    if (ec) return {};
    if (fs::is_regular_file(status)) return copy_synced_file(source, status.permissions(), destination);
    if (fs::is_directory(status)) return copy_synced_folder(source, destination);
    return {};
}

Status pull_synced_settings(const fs::path& data_dir, const fs::path& instance_dir,
                            const std::vector<std::string>& kinds) {
    // Stops at the first unknown kind or failed copy; items copied before it stay in place.
    for (const auto& kind : kinds) {
        auto item = TRY(synced_item(kind));
        TRY(copy_synced_item(data_dir / "synced" / item, instance_dir / item));
    }
    return {};
}

Status push_synced_settings(const fs::path& data_dir, const fs::path& instance_dir,
                            const std::vector<std::string>& kinds) {
    for (const auto& kind : kinds) {
        auto item = TRY(synced_item(kind));
        TRY(copy_synced_item(instance_dir / item, data_dir / "synced" / item));
    }
    return {};
}

Status enable_synced_setting(const fs::path& data_dir, const fs::path& instance_dir, std::string_view kind) {
    auto item = TRY(synced_item(kind));
    fs::path shared = data_dir / "synced" / item;
    fs::path own = instance_dir / item;
    std::error_code ec;
    if (!fs::exists(fs::status(shared, ec))) return copy_synced_item(own, shared);
    auto own_status = fs::status(own, ec);
    if (ec || !fs::exists(own_status)) return {};
    // Only regular files get a backup, so for "resourcepacks" this returns with both folders
    // untouched.
    if (!fs::is_regular_file(own_status)) return {};
    // The time in the name gives each switch-on its own folder, such as
    // .backups/sync-1700000000000/options.txt.
    fs::path backup = instance_dir / ".backups" / ("sync-" + std::to_string(now_ms()));
    fs::create_directories(backup, ec);
    if (ec) return fail(system_error_of(ec));
    fs::copy_file(own, backup / item, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(system_error_of(ec));
    return {};
}

}  // namespace corvanel
