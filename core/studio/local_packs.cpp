/*
 * Lists resource packs lying on the player's disk and imports one of them into the Studio's cache.
 * Listing goes from folders to entries to packs: entries are sorted and cut by time first, and
 * what is left is then tested for being a pack. Importing takes either a folder, zipped in memory,
 * or a file, copied to a temporary, and both ways meet in the same slot check. A pack takes its
 * place in the cache, under the SHA-1 of its bytes, after that check has passed. Listing skips
 * what it cannot read, while importing reports the error.
 */
#include "core/studio/local_packs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <system_error>
#include <utility>

#include "core/archive/zip_writer.hpp"
#include "core/studio/pack_zip.hpp"
#include "core/studio/render.hpp"
#include "core/studio/styles_pack.hpp"
#include "core/support/digest.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

constexpr std::string_view too_big_file = "That file is too big for a resource pack.";
constexpr std::string_view too_big_folder = "That folder is too big for a resource pack.";

struct ScanFolder {
    fs::path dir;
    std::string place;
};

struct Listed {
    fs::path path;
    std::string name;
    struct stat info;
};

// The order here decides ties in the final list: Downloads, then the game's folder, then the
// instances. A missing "instances" folder sets `ec` and the loop does not start; an error midway
// ends it and keeps the folders found so far.
std::vector<ScanFolder> scan_folders(const fs::path& data_dir, const EnvLookup& env) {
    std::vector<ScanFolder> folders;
    if (auto home = env("HOME"); home && !home->empty())
        folders.push_back({fs::path(*home) / "Downloads", "Downloads"});
    if (auto game = default_minecraft_dir(env)) folders.push_back({*game / "resourcepacks", ".minecraft"});
    std::error_code ec;
    for (fs::directory_iterator it(data_dir / "instances", ec), end; !ec && it != end; it.increment(ec))
        folders.push_back({it->path() / "resourcepacks", to_valid_utf8(it->path().filename().native())});
    return folders;
}

// Times before 1970 have negative seconds and count as no time at all.
bool has_time(const struct stat& info) { return info.st_mtim.tv_sec >= 0; }

// 12 s and 345,678,901 ns give 12345. A time before 1970 gives 0, because the cast to unsigned
// would turn it into a huge number and put the pack first.
std::uint64_t modified_ms(const struct stat& info) {
    if (!has_time(info)) return 0;
    return std::uint64_t(info.st_mtim.tv_sec) * 1000 + std::uint64_t(info.st_mtim.tv_nsec) / 1'000'000;
}

// Entries before 1970 go last. Equal times answer false both ways, as a strict ordering must, so
// the stable sort keeps their listing order.
bool newer(const Listed& a, const Listed& b) {
    if (has_time(a.info) != has_time(b.info)) return has_time(a.info);
    if (a.info.st_mtim.tv_sec != b.info.st_mtim.tv_sec) return a.info.st_mtim.tv_sec > b.info.st_mtim.tv_sec;
    return a.info.st_mtim.tv_nsec > b.info.st_mtim.tv_nsec;
}

// Loops so that "a.zip.zip" becomes "a" and not "a.zip".
std::string without_zip_suffixes(std::string name) {
    while (ends_with(name, ".zip")) name.resize(name.size() - 4);
    return name;
}

// Looks at entry names without unpacking anything. The folder may stand anywhere in a name, so a
// pack zipped inside a wrapping folder counts too. A zip that cannot be opened is simply no pack.
bool zip_holds_textures(const fs::path& path) {
    auto archive = open_pack_zip(path);
    if (!archive) return false;
    auto names = archive->raw_entry_names();
    return std::any_of(names.begin(), names.end(), [](const std::string& name) {
        return name.find("assets/minecraft/textures/") != std::string::npos;
    });
}

// The mode comes from lstat, so a link to a folder is not taken for a folder here. For zips the
// name and size tests stand first, since opening the archive is the costly step.
bool is_pack(const Listed& entry, const PackLimits& limits) {
    if (S_ISDIR(entry.info.st_mode)) return is_dir(entry.path / "assets" / "minecraft");
    return ends_with(to_lower_ascii(entry.name), ".zip") && entry.name != styles_pack_name &&
           std::uint64_t(entry.info.st_size) <= limits.max_bytes && zip_holds_textures(entry.path);
}

// The cut to `entries_per_folder` comes before the pack test, which bounds how many zips are
// opened. Entries that are no packs therefore use up places as well: with a limit of 60, the 61st
// newest entry is not looked at, whatever the others are.
void scan_folder(const ScanFolder& folder, const PackLimits& limits, std::vector<LocalPack>& packs) {
    auto entries = list_dir(folder.dir);
    if (!entries) return;
    std::vector<Listed> listed;
    for (const auto& entry : *entries) {
        Listed item{entry.path(), to_valid_utf8(entry.path().filename().native()), {}};
        // An entry that vanished since the listing fails here and is dropped.
        if (::lstat(item.path.c_str(), &item.info) == 0) listed.push_back(std::move(item));
    }
    std::stable_sort(listed.begin(), listed.end(), newer);
    if (listed.size() > limits.entries_per_folder) listed.resize(limits.entries_per_folder);
    for (const auto& entry : listed) {
        if (!is_pack(entry, limits)) continue;
        packs.push_back({to_valid_utf8(entry.path.native()), without_zip_suffixes(entry.name), folder.place,
                         modified_ms(entry.info)});
    }
}

// The path's last plain name ("/a/b/" gives "b"); nothing for "/" or "..".
std::string last_name(const fs::path& path) {
    std::string last;
    for (const auto& part : path) {
        // A trailing slash yields an empty last part, and "/a/b/." ends in "."; both are passed
        // over so that "b" remains.
        if (part.empty() || part == ".") continue;
        last = part.native();
    }
    if (last == ".." || last == "/") return {};
    return to_valid_utf8(last);
}

// The slots an opened pack offers, or why it cannot be used.
Result<std::vector<std::string>> usable_slots(Result<ZipArchive> archive) {
    // Takes the unopened Result so that the folder and the file import can both hand over their
    // open call directly and share the same messages.
    if (!archive) return fail(std::move(archive.error().add_context("That is not a zip file.")));
    auto slots = slots_in_pack(*archive);
    if (slots.empty()) return fail("That pack has nothing the Studio can use (no textures it knows).");
    return slots;
}

}  // namespace

// The bytes are made valid UTF-8 before the cut, because the limit counts code points and not
// bytes.
std::string pack_title(std::string_view title, const PackLimits& limits) {
    std::string valid = to_valid_utf8(title);
    return std::string(truncate_code_points(valid, limits.title_chars));
}

std::vector<LocalPack> list_local_packs(const fs::path& data_dir, const EnvLookup& env, const PackLimits& limits) {
    std::vector<LocalPack> packs;
    for (const auto& folder : scan_folders(data_dir, env)) scan_folder(folder, limits, packs);
    // Each folder is already sorted, but the merged list is not. The stable sort leaves packs with
    // the same millisecond in folder order.
    std::stable_sort(packs.begin(), packs.end(),
                     [](const LocalPack& a, const LocalPack& b) { return a.modified_ms > b.modified_ms; });
    return packs;
}

// Walks the tree with its own stack instead of recursion. Any folder or file that fails ends the
// whole zip, so a pack is not packed with parts missing.
Result<std::string> zip_pack_folder(const fs::path& folder, const PackLimits& limits) {
    auto writer = TRY(ZipWriter::create_in_memory());
    // Only the assets tree: pack.mcmeta, the icon and the rest beside it stay out.
    std::vector<std::pair<fs::path, std::string>> stack = {{folder / "assets", "assets/"}};
    // Counts file bytes as read, before compression, so the limit is on the contents and not on
    // the finished zip.
    std::uint64_t total = 0;
    while (!stack.empty()) {
        auto [dir, prefix] = std::move(stack.back());
        stack.pop_back();
        auto entries = TRY(list_dir(dir));
        for (const auto& entry : entries) {
            std::error_code ec;
            // The status of the link itself: a linked folder is not entered, so a link back to a
            // parent cannot make the walk endless.
            fs::file_status status = entry.symlink_status(ec);
            if (ec) return fail(system_error(ec));
            std::string name = prefix + to_valid_utf8(entry.path().filename().native());
            // A backslash is an ordinary character in a Linux file name but "/" separates names in
            // a zip: "a\b.png" is stored as "a/b.png".
            std::replace(name.begin(), name.end(), '\\', '/');
            if (fs::is_directory(status)) {
                stack.emplace_back(entry.path(), name + "/");
                continue;
            }
            if (!fs::is_regular_file(status)) continue;  // links, pipes, devices, sockets
            struct stat info;
            if (::lstat(entry.path().c_str(), &info) != 0) return fail(errno_error(errno));
            // Refuses by size before reading. With a limit of 100 and 70 used, a file of 30 passes
            // and one of 31 does not.
            if (total + std::uint64_t(info.st_size) > limits.max_bytes) return fail(std::string(too_big_folder));
            // The budget holds for what is read, also from a file that grew since.
            auto bytes = TRY(read_file(entry.path(), limits.max_bytes - total));
            if (!bytes) return fail(std::string(too_big_folder));
            total += bytes->size();
            TRY(writer.add_bytes(name, std::move(*bytes)));
        }
    }
    return writer.finish_bytes();
}

Result<std::vector<std::string>> list_pack_zip_slots(const fs::path& path) {
    ZipArchive archive = TRY(open_pack_zip(path));
    return slots_in_pack(archive);
}

Result<PackSlots> import_studio_pack(const fs::path& data_dir, const fs::path& path, const PackLimits& limits) {
    // A NUL would cut the path short where the system reads it.
    if (path.native().find('\0') != std::string::npos) return fail(errno_error(ENOENT));
    struct stat info;
    // Follows links, so a link to a zip or a folder is imported as what it points to.
    if (::stat(path.c_str(), &info) != 0) return fail(errno_error(errno));
    std::string sha1;
    std::vector<std::string> slots;
    std::error_code ec;
    if (S_ISDIR(info.st_mode)) {
        std::string bytes = TRY(zip_pack_folder(path, limits));
        // Checked before anything is kept: a refused pack leaves nothing behind.
        slots = TRY(usable_slots(open_zip_view(bytes, "read " + path.string())));
        sha1 = digest_hex(HashKind::sha1, bytes);
        TRY(create_dirs(studio_cache_dir(data_dir)));
        fs::path cached = studio_pack_path(data_dir, sha1);
        // Named by its digest: a regular file there already holds these bytes.
        if (!fs::is_regular_file(fs::symlink_status(cached, ec))) TRY(write_file_atomic(cached, bytes));
    } else {
        // An early refusal that spares the copy; the copy applies the limit again to the bytes it
        // really reads.
        if (std::uint64_t(info.st_size) > limits.max_bytes) return fail(std::string(too_big_file));
        TRY(create_dirs(studio_cache_dir(data_dir)));
        // Read once: hashed on its way into a temporary, never whole in memory.
        auto copy = TRY(copy_regular_file_hashed(path, studio_cache_dir(data_dir), limits.max_bytes));
        // No error, but an empty optional: the file held more than the limit, and the copy has
        // already removed its temporary.
        if (!copy) return fail(std::string(too_big_file));
        // The temporary is checked before it is kept, and its errors name the
        // player's own file.
        auto usable = usable_slots(open_pack_zip(copy->temp, path));
        if (!usable) {
            ::unlink(copy->temp.c_str());
            return tl::unexpected(std::move(usable.error()));
        }
        slots = std::move(*usable);
        sha1 = std::move(copy->sha1);
        fs::path cached = studio_pack_path(data_dir, sha1);
        // The link's own status is asked for, so a symbolic link at this path does not count as a
        // cached pack and is replaced by the rename. The temporary lies in the same folder, which
        // lets the rename swap it in as one step.
        if (fs::is_regular_file(fs::symlink_status(cached, ec))) {
            ::unlink(copy->temp.c_str());
        } else if (::rename(copy->temp.c_str(), cached.c_str()) != 0) {
            // Saved first, because unlink may overwrite errno.
            int err = errno;
            ::unlink(copy->temp.c_str());
            return fail(errno_error(err).add_context("replace " + cached.string()));
        }
    }

    // Named after the path the player gave, not the cached copy: "/x/My.zip.zip" gives "My".
    std::string title = pack_title(without_zip_suffixes(last_name(path)), limits);
    return PackSlots{Source{PackSource{"local", std::move(title), std::move(sha1)}}, std::move(slots)};
}

}  // namespace corvanel
