#include "core/archive/unpack.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "core/archive/zip_reader.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

bool is_drive_prefix(std::string_view component) {
    return component.size() == 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

// Failures of the files an entry makes name the entry: a file and a folder of
// the same name in one archive otherwise read as a bare "Not a directory".
std::string unpacking(std::string_view name) { return "unpack " + to_valid_utf8(name); }

// Streams one entry into a plain file; never more than it declared.
Status unpack_entry(const ZipArchive& archive, std::size_t index, std::string_view name, std::uint64_t declared,
                    const fs::path& target, std::vector<char>& chunk, fs::path& last_parent) {
    ZipEntryStream entry = TRY(archive.open(index).map_error(context(unpacking(name))));
    // Entries of one folder usually follow each other: its folders are made once.
    if (target.parent_path() != last_parent) {
        TRY(create_dirs(target.parent_path()).map_error(context(unpacking(name))));
        last_parent = target.parent_path();
    }
    // A link in the way is refused rather than followed.
    int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return fail(errno_error(errno).add_context(unpacking(name)));
    Status written = [&]() -> Status {
        std::uint64_t total = 0;
        for (;;) {
            std::size_t got = TRY(entry.read(chunk.data(), chunk.size()).map_error(context(unpacking(name))));
            if (got == 0) return {};
            total += got;
            if (total > declared) return fail(std::string(pack_too_large));
            TRY(write_all(fd, std::string_view(chunk.data(), got)).map_error(context(unpacking(name))));
        }
    }();
    if (::close(fd) != 0 && written) return fail(errno_error(errno).add_context(unpacking(name)));
    return written;
}

// The entry name as a path below the folder: "." ignored, ".." back up;
// nothing for a NUL, a root, a drive prefix or a climb above the top.
std::optional<fs::path> enclosed_entry_path(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return std::nullopt;
    std::string text(name);
    std::replace(text.begin(), text.end(), '\\', '/');
    if (text.starts_with('/')) return std::nullopt;
    std::vector<std::string_view> parts;
    std::string_view rest = text;
    bool first = true;
    while (!rest.empty()) {
        std::size_t slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (first && is_drive_prefix(part)) return std::nullopt;
        first = false;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    fs::path path;
    for (std::string_view part : parts) path /= std::string(part);
    return path;
}

}  // namespace

Result<UnpackReport> unpack_zip(const fs::path& archive_path, const fs::path& destination, const UnpackLimits& limits) {
    ZipArchive archive = TRY(open_zip_file(archive_path, "open the zip", "open the zip"));
    std::vector<std::uint64_t> sizes = TRY(declared_entry_sizes(archive, destination, limits));
    std::vector<std::string> names = archive.raw_entry_names();
    UnpackReport report;
    std::vector<char> chunk(256 * 1024);
    fs::path last_parent;
    for (std::size_t i = 0; i < names.size(); ++i) {
        std::string_view name = names[i];
        auto relative = enclosed_entry_path(name);
        if (!relative || relative->empty()) {
            if (!relative) ++report.unsafe_entries;
            continue;
        }
        fs::path target = destination / *relative;
        bool folder = name.ends_with('/') || name.ends_with('\\');
        if (folder) {
            TRY(create_dirs(target).map_error(context(unpacking(name))));
            continue;
        }
        TRY(unpack_entry(archive, i, name, sizes[i], target, chunk, last_parent));
    }
    return report;
}

}  // namespace corvanel
