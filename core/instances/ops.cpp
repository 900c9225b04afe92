/*
 * Carries out changes to one instance, mostly as lambdas handed to update_instance_meta, which
 * passes them the instance's record; an error inside a lambda travels back to the caller through
 * TRY. Icon and synced-setting changes do their file work inside that lambda, before they alter
 * the record, so a failure there leaves the field as it was. Duplicating works differently: it
 * copies the files into a freshly reserved folder, then saves an adjusted record directly under
 * that folder's lock. Recycling moves the folder and leaves the record alone.
 */
#include "core/instances/ops.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/instances/list.hpp"
#include "core/instances/synced.hpp"
#include "core/instances/trash.hpp"
#include "core/support/digest.hpp"
#include "core/support/files.hpp"
#include "core/support/system.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// Used twice: as the list of accepted formats and to build the fixed names that cleanup removes.
// Entries must be lower case, because image_extension returns lower case.
constexpr std::array<std::string_view, 5> icon_extensions{"png", "jpg", "jpeg", "webp", "gif"};

// Every icon the folder may hold: the one the record names, and the fixed names
// "icon.<ext>" earlier versions stored; `keep` is spared.
void remove_icon_files(const fs::path& dir, const std::optional<std::string>& named, const std::string& keep = {}) {
    std::vector<std::string> names;
    for (auto ext : icon_extensions) names.push_back("icon." + std::string(ext));
    // Only a plain name that starts like an icon: the record is not trusted with more.
    if (named && named->starts_with("icon") && named->find_first_of(std::string_view("/\\\0", 3)) == named->npos)
        names.push_back(*named);
    for (const auto& name : names) {
        // Choosing the same picture again gives the same digest and so the same name. Without this
        // test the icon just put in place would be deleted as the previous one.
        if (name == keep) continue;
        std::error_code ec;
        fs::remove(dir / name, ec);
    }
}

// The text after the file name's last dot; none for "name", ".name" or a path without a file name.
std::optional<std::string> image_extension(const fs::path& source) {
    std::string name = source.filename().native();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // "photo.PNG" gives "png" and "a.tar.gz" gives "gz". A name ending in a dot gives an empty
    // extension, which the caller then refuses because it is not in the list.
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return to_lower_ascii(to_valid_utf8(name.substr(dot + 1)));
}

// The record is left out as well: a copy holding the source's record would list
// as a second card with the source's id until the copy's own record replaced it.
bool skipped_in_copy(const std::string& name) {
    // Tested on the top-level entries alone, so a folder named "logs" deeper inside the instance
    // is not left out by this rule. The ".part" ending also covers a leftover temporary icon.
    return name == "crash-reports" || name == ".corvanel" || name == "logs" || name == instance_meta_file ||
           ends_with(name, ".part");
}

Status copy_top_level_entry(const fs::directory_entry& entry, const fs::path& destination) {
    std::error_code ec;
    // The entry itself is examined, not what it points to. A symbolic link is therefore neither a
    // directory nor a regular file here and is passed over below without an error, as are sockets
    // and pipes.
    auto type = entry.symlink_status(ec).type();
    if (ec) return fail(system_error(ec));
    fs::path target = destination / entry.path().filename();
    if (type == fs::file_type::directory) return copy_dir_recursive(entry.path(), target);
    if (type != fs::file_type::regular) return {};
    fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
    if (ec) return fail(Error(system_error(ec)).add_context("copy " + entry.path().string()));
    return {};
}

Status apply_instance_patch(InstanceMeta& meta, const InstancePatch& patch) {
    // Fields are assigned as they are checked, so when the window mode or the collector is
    // refused, `meta` may already hold earlier changes such as the new name. It must not be saved
    // after a failure.
    if (patch.name) {
        auto trimmed = trim_unicode(*patch.name);
        // A name of nothing but white space is ignored, not refused: the old name stays and the
        // rest of the patch still applies.
        if (!trimmed.empty()) meta.name = trimmed;
    }
    if (patch.window_mode) {
        const auto& mode = *patch.window_mode;
        if (mode != "windowed" && mode != "fullscreen" && mode != "borderless") return fail("Unknown window mode.");
        meta.window_mode = mode;
    }
    // Out-of-range values are pulled to the nearest limit instead of failing: 512 becomes 1024 and
    // 65536 becomes 32768.
    if (patch.memory_mb) meta.memory_mb = std::clamp<std::uint32_t>(*patch.memory_mb, 1024, 32768);
    if (patch.app_cds) meta.app_cds = *patch.app_cds;
    if (patch.corvanel_client) meta.corvanel_client = *patch.corvanel_client;
    if (patch.fps_boost) meta.fps_boost = *patch.fps_boost;
    if (patch.fast_java) meta.fast_java = *patch.fast_java;
    if (patch.gc) {
        const auto& gc = *patch.gc;
        if (gc != "g1" && gc != "zgc" && gc != "auto") return fail("Unknown garbage collector.");
        meta.gc = gc;
    }
    return {};
}

}  // namespace

Status update_instance_settings(InstanceMetaLocks& locks, const fs::path& dir, const InstancePatch& patch) {
    TRY(update_instance_meta(locks, dir, [&](InstanceMeta& meta) { return apply_instance_patch(meta, patch); }));
    return {};
}

Status set_instance_favorite(InstanceMetaLocks& locks, const fs::path& dir, bool favorite) {
    TRY(update_instance_meta(locks, dir, [&](InstanceMeta& meta) -> Status {
        // Sets the given value and does not toggle, so repeating a call changes nothing.
        meta.favorite = favorite;
        return {};
    }));
    return {};
}

namespace {

Result<std::optional<std::string>> store_instance_icon(const fs::path& dir, const std::optional<fs::path>& source,
                                                       const std::optional<std::string>& previous) {
    // The empty result becomes the new meta.icon, so the files and the recorded name go together.
    if (!source) {
        remove_icon_files(dir, previous);
        return std::optional<std::string>();
    }
    TRY(check_path_argument(source->native()));
    auto ext = image_extension(*source);
    if (!ext || std::find(icon_extensions.begin(), icon_extensions.end(), *ext) == icon_extensions.end())
        return fail("Use a PNG, JPG, WebP or GIF image.");
    std::error_code ec;
    auto size = fs::file_size(*source, ec);
    if (ec) return fail(Error(system_error(ec)).add_context("cannot read the image"));
    // Checked before the digest and the copy, so an oversized file is never read through. The
    // limit is inclusive: 8388608 bytes pass, one more is refused.
    if (size > max_icon_bytes) return fail("The image is larger than 8 MB.");

    // The name follows the picture, so its address changes with it and the
    // window's views (which keep what an address once showed) load the new one.
    auto digest = TRY(file_digest_hex(HashKind::sha256, *source).map_error(context("cannot read the image")));
    std::string name = "icon-" + digest.substr(0, 16) + "." + *ext;
    // Copy under a temporary name first: a failed copy must leave the old icon in place.
    fs::path temp = dir / (".icon." + *ext + ".part");
    // Overwriting lets a leftover temporary file from an earlier attempt be reused.
    fs::copy_file(*source, temp, fs::copy_options::overwrite_existing, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return fail(Error(system_error(ec)).add_context("copy the image"));
    }
    // The temporary file lies in the same folder, so the rename stays on one file system and the
    // final name never shows a half-written picture.
    fs::rename(temp, dir / name, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return fail(Error(system_error(ec)).add_context("copy the image"));
    }
    remove_icon_files(dir, previous, name);
    return std::optional<std::string>(name);
}

}  // namespace

Status apply_instance_icon(InstanceMetaLocks& locks, const fs::path& dir, const std::optional<fs::path>& source) {
    TRY(update_instance_meta(locks, dir, [&](InstanceMeta& meta) -> Status {
        // The old name goes in as `previous` and is replaced only after the store succeeded; on
        // failure TRY leaves the lambda first.
        meta.icon = TRY(store_instance_icon(dir, source, meta.icon));
        return {};
    }));
    return {};
}

Status copy_instance(const fs::path& source, const fs::path& destination) {
    TRY(create_dirs(destination));
    auto entries = TRY(list_dir(source));
    for (const auto& entry : entries) {
        // The UTF-8 conversion serves the comparison alone; the copy works with the entry's
        // original path.
        if (skipped_in_copy(to_valid_utf8(entry.path().filename().native()))) continue;
        // The first failure ends the copy and leaves what was already written, so removing the
        // partial folder is up to the caller, as duplicate_instance_folder does.
        TRY(copy_top_level_entry(entry, destination));
    }
    return {};
}

Result<std::string> duplicate_instance_folder(InstanceMetaLocks& locks, const fs::path& data_dir,
                                              const std::string& id) {
    fs::path source = instance_dir(data_dir, id);
    // Loaded before a folder is reserved, so an id without a readable record fails with nothing to
    // clean up.
    auto meta = TRY(load_instance_meta(source));
    std::string name = meta.name + " copy";
    // Duplicating "Sky" twice gives the ids "sky-copy" and "sky-copy-2", while both copies show
    // the name "Sky copy".
    auto copy = TRY(create_instance_folder(data_dir, name));
    if (auto copied = copy_instance(source, copy.dir); !copied) {
        remove_quietly(copy.dir);
        return fail(copied.error());
    }
    // The copy starts from the source's whole record, so whatever is not reset here carries over,
    // including fps_results and the icon name, whose file was copied too. A new field that
    // describes one instance's own history needs a reset here.
    meta.id = copy.id;
    meta.name = name;
    meta.created_ms = now_ms();
    meta.last_played_ms.reset();
    meta.last_launch.reset();
    meta.playtime_ms = 0;
    meta.mods_backups.clear();
    meta.last_crash.reset();
    meta.favorite = false;
    // The record comes last: until it is written the folder lists as nothing.
    std::lock_guard guard(*locks.lock_for(copy.dir));
    if (auto saved = save_instance_meta(copy.dir, meta); !saved) {
        remove_quietly(copy.dir);
        return fail(saved.error());
    }
    return copy.id;
}

Status recycle_instance(const fs::path& dir) {
    std::error_code ec;
    // With the error-code overload a folder that cannot be examined also counts as not there and
    // ends as not_found.
    if (!fs::is_directory(dir, ec)) return fail("the instance folder is no longer there", ErrorKind::not_found);
    return move_to_trash(dir).map_error(context("move the instance to the Recycle Bin"));
}

Status set_instance_synced(InstanceMetaLocks& locks, const fs::path& data_dir, const fs::path& dir,
                           const std::string& kind, bool on) {
    if (!is_synced_kind(kind)) return fail("Unknown synced setting.");
    TRY(update_instance_meta(locks, dir, [&](InstanceMeta& meta) -> Status {
        // Removing the kind first keeps it in the list at most once, however often it is switched
        // on. Switching off does no more than this: no files are touched here.
        std::erase(meta.synced, kind);
        if (on) {
            // Must succeed before the kind is recorded, so the record does not claim a setting
            // that could not be enabled.
            TRY(enable_synced_setting(data_dir, dir, kind));
            meta.synced.push_back(kind);
        }
        return {};
    }));
    return {};
}

Status clear_last_crash(InstanceMetaLocks& locks, const fs::path& dir) {
    TRY(update_instance_meta(locks, dir, [](InstanceMeta& meta) -> Status {
        // Clearing when no crash is recorded is harmless and still succeeds.
        meta.last_crash.reset();
        return {};
    }));
    return {};
}

Status remove_fps_result(InstanceMetaLocks& locks, const fs::path& dir, std::uint64_t at_ms) {
    TRY(update_instance_meta(locks, dir, [&](InstanceMeta& meta) -> Status {
        // No match is not an error: removing a result that is already gone succeeds.
        std::erase_if(meta.fps_results, [&](const FpsResult& r) { return r.at_ms == at_ms; });
        return {};
    }));
    return {};
}

}  // namespace corvanel
