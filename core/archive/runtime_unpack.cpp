#include "core/archive/runtime_unpack.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/zip_reader.hpp"
#include "core/support/files.hpp"

namespace corvanel {
namespace {

constexpr mode_t permission_mask = 0777;

Error errno_at(std::string_view verb, const fs::path& path) {
    int err = errno;
    Error e = errno_error(err);
    e.add_context(std::string(verb) + " " + path.string());
    return e;
}

// The parts of an entry name below the root: "" and "." dropped; none for an
// absolute name, a ".." part, a NUL, or a name that is the root itself.
std::optional<std::vector<std::string>> entry_parts(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return std::nullopt;
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t slash = name.find('/', start);
        if (slash == std::string_view::npos) slash = name.size();
        std::string_view part = name.substr(start, slash - start);
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") parts.emplace_back(part);
        start = slash + 1;
    }
    if (parts.empty()) return std::nullopt;
    return parts;
}

enum class Kind { missing, directory, link, other };

Kind kind_at(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return Kind::missing;
    if (S_ISLNK(info.st_mode)) return Kind::link;
    return S_ISDIR(info.st_mode) ? Kind::directory : Kind::other;
}

// Links followed while resolving one target before it counts as a loop, as the system counts.
constexpr int most_links_followed = 40;

// One archive's unpacking below `root`.
class Tree {
public:
    explicit Tree(fs::path root) : root_(std::move(root)) {}

    // Creates the root. The archive's folder modes wait for `finish`, so a
    // read-only folder can still be filled.
    Status start() {
        std::error_code ec;
        fs::create_directories(root_, ec);
        if (ec) return fail(io_error("create", root_, ec));
        return {};
    }

    Status directory(std::string_view name, mode_t mode) {
        auto parts = entry_parts(name);
        if (!parts) return {};
        auto place = TRY(parent_of(*parts));
        if (!place) return {};
        const fs::path& path = *place;
        Kind kind = kind_at(path);
        if (is_file_or_link(kind) && ::unlink(path.c_str()) != 0) return fail(errno_at("remove", path));
        if (kind != Kind::directory && ::mkdir(path.c_str(), 0700) != 0) return fail(errno_at("create", path));
        folder_modes_.emplace_back(path, mode & permission_mask);
        return {};
    }

    // Writes what `read` hands over until it returns 0; a negative count is the reader's failure.
    template <class Read>
    Status file(std::string_view name, mode_t mode, Read read) {
        auto parts = entry_parts(name);
        if (!parts) return {};
        auto place = TRY(parent_of(*parts));
        if (!place) return {};
        const fs::path& path = *place;
        const fs::path& target = path;
        Kind kind = kind_at(target);
        if (kind == Kind::directory) return {};
        if (is_file_or_link(kind) && ::unlink(target.c_str()) != 0) return fail(errno_at("remove", target));
        int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return fail(errno_at("create", target));
        std::vector<char> buffer(1 << 16);
        Status status;
        while (status) {
            auto got = read(buffer.data(), buffer.size());
            if (!got) {
                status = fail(std::move(got).error());
                break;
            }
            if (*got == 0) break;
            status =
                write_all(fd, std::string_view(buffer.data(), *got)).map_error(context("write " + target.string()));
        }
        if (status && ::fchmod(fd, mode & permission_mask) != 0) status = fail(errno_at("write", target));
        if (::close(fd) != 0 && status) status = fail(errno_at("write", target));
        return status;
    }

    // A link whose target, read from its own folder, stays below the root
    // through the links already made; `finish` checks every link again.
    Status symlink(std::string_view name, std::string_view link_target) {
        auto parts = entry_parts(name);
        if (!parts) return {};
        std::vector<std::string> folder(parts->begin(), parts->end() - 1);
        int budget = most_links_followed;
        if (!resolve(folder, link_target, budget)) return {};
        auto place = TRY(parent_of(*parts));
        if (!place) return {};
        const fs::path& path = *place;
        if (!replace_non_folder(path)) return {};
        if (::symlink(std::string(link_target).c_str(), path.c_str()) != 0) return fail(errno_at("create", path));
        links_.push_back(std::move(*parts));
        return {};
    }

    // A hard link to a file already written below the root; never to a link,
    // whose text would be read from another folder.
    Status hardlink(std::string_view name, std::string_view existing) {
        auto parts = entry_parts(name);
        auto source_parts = entry_parts(existing);
        if (!parts || !source_parts) return {};
        auto source = within(*source_parts);
        if (!source || kind_at(*source) != Kind::other) return {};
        auto place = TRY(parent_of(*parts));
        if (!place) return {};
        const fs::path& path = *place;
        if (!replace_non_folder(path)) return {};
        if (::link(source->c_str(), path.c_str()) != 0) return fail(errno_at("create", path));
        return {};
    }

    // Links made early are judged by what came after them too (a later link
    // in their path, one replaced), so each is resolved again in the finished
    // tree and removed if it leaves the root; then the folder modes, deepest first.
    Status finish() {
        for (const auto& parts : links_) {
            fs::path path = root_;
            for (const auto& part : parts) path /= part;
            if (kind_at(path) != Kind::link) continue;  // replaced by a later entry
            std::vector<std::string> folder(parts.begin(), parts.end() - 1);
            std::error_code ec;
            fs::path text = fs::read_symlink(path, ec);
            int budget = most_links_followed;
            if (ec || !resolve(folder, text.native(), budget)) {
                if (::unlink(path.c_str()) != 0 && errno != ENOENT) return fail(errno_at("remove", path));
            }
        }
        for (auto it = folder_modes_.rbegin(); it != folder_modes_.rend(); ++it)
            if (::chmod(it->first.c_str(), it->second) != 0) return fail(errno_at("write", it->first));
        return {};
    }

private:
    // The entry's path once its folders exist as real folders (made as
    // needed); none when one of them is a link or a file.
    Result<std::optional<fs::path>> parent_of(const std::vector<std::string>& parts) {
        fs::path path = root_;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            path /= parts[i];
            Kind kind = kind_at(path);
            if (is_file_or_link(kind)) return std::optional<fs::path>();
            if (kind == Kind::missing && ::mkdir(path.c_str(), 0755) != 0) return fail(errno_at("create", path));
        }
        return std::optional<fs::path>(path / parts.back());
    }

    // An existing path below the root reached through real folders only.
    std::optional<fs::path> within(const std::vector<std::string>& parts) const {
        fs::path path = root_;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            path /= parts[i];
            if (kind_at(path) != Kind::directory) return std::nullopt;
        }
        return path / parts.back();
    }

    // Clears the place of a link; a folder there keeps its place.
    static bool replace_non_folder(const fs::path& path) {
        Kind kind = kind_at(path);
        if (kind == Kind::directory) return false;
        return kind == Kind::missing || ::unlink(path.c_str()) == 0;
    }

    static bool is_file_or_link(Kind kind) { return kind == Kind::other || kind == Kind::link; }

    // The place below the root that `target`, read from the folder `at`,
    // names: each part is followed as the system would, through the links
    // already on disk. None when it leaves the root or follows too many links.
    std::optional<std::vector<std::string>> resolve(std::vector<std::string> at, std::string_view target,
                                                    int& budget) const {
        if (target.empty() || target.front() == '/' || target.find('\0') != std::string_view::npos) return std::nullopt;
        std::size_t start = 0;
        while (start <= target.size()) {
            std::size_t slash = target.find('/', start);
            if (slash == std::string_view::npos) slash = target.size();
            std::string_view part = target.substr(start, slash - start);
            start = slash + 1;
            if (part.empty() || part == ".") continue;
            if (part == "..") {
                if (at.empty()) return std::nullopt;
                at.pop_back();
                continue;
            }
            at.emplace_back(part);
            fs::path path = root_;
            for (const auto& step : at) path /= step;
            if (kind_at(path) != Kind::link) continue;
            std::error_code ec;
            fs::path text = fs::read_symlink(path, ec);
            if (ec || --budget < 0) return std::nullopt;
            at.pop_back();
            auto reached = resolve(std::move(at), text.native(), budget);
            if (!reached) return std::nullopt;
            at = std::move(*reached);
        }
        return at;
    }

    fs::path root_;
    std::vector<std::vector<std::string>> links_;  // every link made, by its parts below the root
    std::vector<std::pair<fs::path, mode_t>> folder_modes_;
};

struct ArchiveCloser {
    void operator()(archive* a) const { archive_read_free(a); }
};

}  // namespace

Status unpack_runtime_zip(const fs::path& archive_path, const fs::path& dest) {
    ZipArchive archive = TRY(open_zip_path(archive_path));
    Tree tree(dest);
    TRY(tree.start());
    for (std::size_t i = 0; i < archive.entry_count(); ++i) {
        ZipEntry entry = TRY(archive.entry(i));
        mode_t mode = static_cast<mode_t>(entry.mode);
        bool is_dir = entry.kind == ZipEntryKind::folder;
        if ((mode & permission_mask) == 0) mode |= is_dir ? 0755 : 0644;
        if (is_dir) {
            TRY(tree.directory(entry.name, mode));
            continue;
        }
        ZipEntryStream file = TRY(archive.open(i));
        auto read = [&](char* out, std::size_t size) { return file.read(out, size); };
        if (entry.kind == ZipEntryKind::link) {
            std::string target = TRY(file.read_all(UINT64_MAX));
            TRY(tree.symlink(entry.name, target));
        } else {
            TRY(tree.file(entry.name, mode, read));
        }
    }
    return tree.finish();
}

Status unpack_tar_gz(const fs::path& archive_path, const fs::path& dest) {
    std::unique_ptr<archive, ArchiveCloser> reader(archive_read_new());
    if (!reader) return fail("cannot start the archive reader");
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open_filename(reader.get(), archive_path.c_str(), 1 << 16) != ARCHIVE_OK)
        return fail(archive_error_string(reader.get()));
    auto reader_error = [&] {
        const char* text = archive_error_string(reader.get());
        return Error(text ? text : "the archive cannot be read");
    };
    Tree tree(dest);
    TRY(tree.start());
    while (true) {
        archive_entry* entry = nullptr;
        int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) break;
        if (status < ARCHIVE_WARN) return fail(reader_error());
        const char* raw_name = archive_entry_pathname(entry);
        if (!raw_name) continue;
        std::string name = raw_name;
        mode_t mode = archive_entry_perm(entry);
        if (const char* existing = archive_entry_hardlink(entry)) {
            TRY(tree.hardlink(name, existing));
            continue;
        }
        switch (archive_entry_filetype(entry)) {
            case AE_IFDIR:
                TRY(tree.directory(name, mode));
                break;
            case AE_IFLNK: {
                const char* target = archive_entry_symlink(entry);
                TRY(tree.symlink(name, target ? target : ""));
                break;
            }
            case AE_IFREG: {
                auto read = [&](char* out, std::size_t size) -> Result<std::size_t> {
                    la_ssize_t got = archive_read_data(reader.get(), out, size);
                    if (got < 0) return fail(reader_error());
                    return static_cast<std::size_t>(got);
                };
                TRY(tree.file(name, mode, read));
                break;
            }
            default:
                break;  // devices, pipes and sockets have no place in a runtime
        }
    }
    return tree.finish();
}

}  // namespace corvanel
