/*
 * Reads a modpack's index and unpacks its override folders into an instance. extract_overrides
 * takes the declared entry sizes under the limits, then runs one pass per override folder; a pass
 * strips the folder's prefix, turns the rest into a target with safe_join, leaves out the
 * instance's records and streams the entry through write_entry. The sizes have to come first,
 * because a pass uses them both as its entry count and as the ceiling for what an entry may
 * inflate to. The URL, path and record rules are plain functions that also serve a pack's download
 * list.
 */
#include "core/create/mrpack.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/archive/zip_reader.hpp"
#include "core/instances/instance.hpp"
#include "core/support/files.hpp"

namespace corvanel {
namespace {

constexpr std::string_view https_scheme = "https://";
// Kept beside a backup's mods; never a pack's to bring.

// Streams the entry into `target`, created or truncated; never more than it declared.
Status write_entry(ZipEntryStream& entry, std::uint64_t declared, const fs::path& target) {
    TRY(create_dirs(target.parent_path()).map_error(context("create " + target.parent_path().string())));
    // Reads errno when called, not when defined, so it has to run straight after the failing open
    // or close.
    auto write_failure = [&] { return io_error("write", target, std::error_code(errno, std::generic_category())); };
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return fail(write_failure());
    // The lambda catches the early returns of the loop, so a failed read or write still reaches
    // the close below.
    Status written = [&]() -> Status {
        char chunk[64 * 1024];
        std::uint64_t total = 0;
        for (;;) {
            std::size_t got =
                TRY(entry.read(chunk, sizeof chunk).map_error(context("read " + target.filename().string())));
            if (got == 0) return {};
            total += got;
            // Checked before the write, so the surplus stays off the disk: with 100000 declared
            // and reads of 65536 and 34465 bytes, the total of 100001 fails and the file keeps the
            // first 65536.
            if (total > declared) return fail(std::string(pack_too_large));
            TRY(write_all(fd, std::string_view(chunk, got)).map_error(context("write " + target.string())));
        }
    }();
    // A failed close can be the first word of a failed write, so it fails the entry, unless an
    // earlier error is already there to report.
    if (::close(fd) != 0 && written) return fail(write_failure());
    return written;
}

// One pass over every entry in the archive's order, writing those below `prefix`.
Status extract_pass(const ZipArchive& archive, const std::vector<std::uint64_t>& sizes, std::string_view prefix,
                    const fs::path& instance_dir) {
    std::vector<std::string> names = archive.raw_entry_names();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Names, sizes and open share the index i. Opening comes before the filters, so an entry
        // that cannot be opened ends the pass even when it lies outside the prefix.
        ZipEntryStream entry = TRY(archive.open(i));
        const std::string& stored = names[i];
        std::string name = stored;
        // The prefix test and safe_join know only "/": "overrides\mods\a.jar" has to become
        // "overrides/mods/a.jar" to match and leave "mods/a.jar".
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        if (stored.ends_with('/') || stored.ends_with('\\')) continue;  // folders come with their files
        fs::path target = TRY(safe_join(instance_dir, std::string_view(name).substr(prefix.size())));
        if (is_instance_record(instance_dir, target)) continue;
        TRY(write_entry(entry, sizes[i], target));
    }
    return {};
}

}  // namespace

Result<Index> read_mrpack_index(const fs::path& pack) {
    std::string opening = "open " + pack.string();
    ZipArchive archive = TRY(open_zip_file(pack, opening, opening));
    const std::string not_a_pack = "not a Modrinth modpack (no modrinth.index.json)";
    auto at = archive.find(mrpack_index_entry);
    if (!at) return fail(Error("no such entry").add_context(not_a_pack));
    ZipEntryStream entry = TRY(archive.open(*at).map_error(context(not_a_pack)));
    std::string text =
        TRY(entry.read_all(zip_text_limit).map_error(context(std::string("read ") + mrpack_index_entry)));
    Index index = TRY(read_json_text<Index>(text).map_error(context("unexpected modrinth.index.json")));
    if (index.format_version != 1 || index.game != "minecraft")
        return fail("unsupported modpack format " + std::to_string(index.format_version) + " for " + index.game);
    return index;
}

bool is_allowed_download_url(std::string_view url, const std::vector<std::string>& hosts) {
    if (!url.starts_with(https_scheme)) return false;
    std::string_view rest = url.substr(https_scheme.size());
    // Without a "/" find gives npos and substr takes the whole rest. A port stays part of the
    // host, so "host:443/x" does not equal a listed "host".
    std::string_view host = rest.substr(0, rest.find('/'));
    return !host.empty() && std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

Result<fs::path> safe_join(const fs::path& base, std::string_view relative) {
    auto unsafe = [&] { return fail("unsafe path in modpack: " + std::string(relative)); };
    // A NUL would end the name early where the system reads it.
    if (relative.starts_with('/') || relative.find('\0') != relative.npos) return unsafe();
    fs::path joined = base;
    bool first = true;
    std::size_t start = 0;
    // "<=" lets an empty path or one ending in "/" yield a last empty name, which is skipped:
    // "mods//a.jar" joins as "mods/a.jar", and "" joins nothing and is refused below.
    while (start <= relative.size()) {
        std::size_t end = std::min(relative.find('/', start), relative.size());
        std::string_view name = relative.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        // "mods/." would name the mods folder itself and write a file over it.
        if (name == ".." || name == ".") return unsafe();
        first = false;
        // The name holds no "/", so it cannot be an absolute path, which "/=" would put in place
        // of the base.
        joined /= std::string(name);
    }
    // Nothing left would name the instance folder itself.
    if (first) return unsafe();
    return joined;
}

bool is_instance_record(const fs::path& instance_dir, const fs::path& target) {
    // Compares paths as spelled, so the target has to be built from this same instance_dir, as
    // safe_join does.
    return target == instance_dir / instance_meta_file || target == instance_dir / content_map_file;
}

Status extract_overrides(const fs::path& pack, const fs::path& instance_dir, const UnpackLimits& limits) {
    std::string opening = "open " + pack.string();
    ZipArchive archive = TRY(open_zip_file(pack, opening, opening));
    std::vector<std::uint64_t> sizes = TRY(declared_entry_sizes(archive, instance_dir, limits));
    TRY(extract_pass(archive, sizes, "overrides/", instance_dir));
    // Second, so that a client file truncates and replaces an override of the same path.
    TRY(extract_pass(archive, sizes, "client-overrides/", instance_dir));
    return {};
}

}  // namespace corvanel
