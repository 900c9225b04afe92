#include "core/files/browser.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/files/walk.hpp"
#include "core/instances/trash.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode.hpp"

namespace corvanel {

namespace {

// The launcher keeps its client mod and benchmark jar in "mods" itself; the
// browser does not show them.
bool is_own_mod_file(std::string_view name) {
    if (name.starts_with("corvanel-client-")) return true;
    if (name.ends_with(".disabled")) name.remove_suffix(9);
    return name == "corvanel-bench.jar";
}

}  // namespace

Status check_browser_folder(std::string_view folder) {
    for (const auto& known : browser_folders) {
        if (known.id == folder) return {};
    }
    return fail("unknown folder " + std::string(folder));
}

Result<fs::path> instance_file_path(const fs::path& instance_dir, std::string_view folder,
                                    const std::optional<std::string>& name) {
    TRY(check_browser_folder(folder));
    fs::path path = instance_dir / folder;
    if (name) {
        TRY(check_file_name(*name));
        path /= *name;
    }
    return path;
}

Result<std::vector<FileEntry>> list_instance_files(const fs::path& instance_dir, std::string_view folder) {
    TRY(check_browser_folder(folder));
    bool mods = folder == "mods";
    std::vector<FileEntry> entries;
    // The folder itself may be a link (a shared mods folder); what is inside is not followed.
    for_each_entry_at(open_folder(instance_dir / folder, true), [&](int fd, const char* raw, unsigned char) {
        std::string name = to_valid_utf8(raw);
        if (mods && is_own_mod_file(name)) return;
        struct stat info {};
        if (::fstatat(fd, raw, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
        bool is_dir = S_ISDIR(info.st_mode);
        std::uint64_t size = is_dir ? tree_size_at(fd, raw) : static_cast<std::uint64_t>(info.st_size);
        entries.push_back({std::move(name), is_dir, size, time_ms(info.st_mtim)});
    });
    // Folders first, then by the lower-cased name. A folder of tens of thousands
    // of entries does not fit the processor's caches, so the sort compares small
    // records that sit together, their names lowered once into one buffer.
    struct Key {
        bool is_dir;
        std::size_t index, at, size;
    };
    std::string lowered;
    std::vector<Key> keys;
    keys.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::size_t at = lowered.size();
        lowered += unicode_lower(entries[i].name);
        keys.push_back({entries[i].is_dir, i, at, lowered.size() - at});
    }
    std::string_view text = lowered;
    std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
        if (a.is_dir != b.is_dir) return a.is_dir;
        return text.substr(a.at, a.size) < text.substr(b.at, b.size);
    });
    std::vector<FileEntry> sorted;
    sorted.reserve(entries.size());
    for (const Key& key : keys) sorted.push_back(std::move(entries[key.index]));
    return sorted;
}

std::vector<FolderSummary> summarize_instance_folders(const fs::path& instance_dir) {
    std::vector<FolderSummary> out;
    for (const auto& folder : browser_folders) {
        FolderSummary summary{std::string(folder.id), std::string(folder.label), 0, 0};
        bool mods = folder.id == "mods";
        fs::path path = instance_dir / folder.id;
        // A browser folder that is itself a link is listed, but its size is the link's: 0.
        struct stat own {};
        bool linked = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
        for_each_entry_at(open_folder(path, true), [&](int fd, const char* raw, unsigned char type) {
            if (!(mods && is_own_mod_file(to_valid_utf8(raw)))) summary.count += 1;
            if (linked || type == DT_LNK || type == DT_FIFO || type == DT_SOCK || type == DT_CHR || type == DT_BLK)
                return;
            summary.bytes += tree_size_at(fd, raw);
        });
        out.push_back(std::move(summary));
    }
    return out;
}

std::uint64_t folder_size(const fs::path& path) { return tree_size_at(AT_FDCWD, path.c_str()); }

Status check_inside_instance(const fs::path& instance_dir, const fs::path& path) {
    std::error_code ec;
    fs::path root = fs::weakly_canonical(instance_dir, ec);
    if (ec) return fail(system_error(ec));
    fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec) return fail(system_error(ec));
    auto [end, _] = std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
    if (end != root.end())
        return fail(to_valid_utf8(path.lexically_relative(instance_dir).native()) +
                    " leads outside the instance folder");
    return {};
}

Status recycle_instance_file(const fs::path& instance_dir, std::string_view folder, std::string_view name) {
    fs::path path = TRY(instance_file_path(instance_dir, folder, std::string(name)));
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return fail(std::string(name) + " is no longer there", ErrorKind::not_found);
    // The folder that holds the entry must be the instance's own, not a link out of it.
    TRY(check_inside_instance(instance_dir, path.parent_path()));
    if (auto moved = move_to_trash(path); !moved)
        return fail(std::move(moved.error().add_context("move " + std::string(name) + " to the Recycle Bin")));
    return {};
}

}  // namespace corvanel
