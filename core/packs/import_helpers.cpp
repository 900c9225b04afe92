#include "core/packs/import_helpers.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <zip.h>

#include "core/packs/login_data.hpp"
#include "core/packs/zip_read.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

bool is_drive_prefix(std::string_view component) {
    return component.size() == 2 && component[1] == ':' &&
           ((component[0] >= 'A' && component[0] <= 'Z') || (component[0] >= 'a' && component[0] <= 'z'));
}

Error zip_error_of(zip_t* archive) { return Error(zip_strerror(archive)); }

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    Status close() {
        int fd = fd_;
        fd_ = -1;
        if (::close(fd) != 0) return fail(errno_error(errno));
        return {};
    }

private:
    int fd_;
};

Status write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t wrote = ::write(fd, data, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return fail(errno_error(errno));
        }
        data += wrote;
        size -= std::size_t(wrote);
    }
    return {};
}

// Failures of the files an entry makes name the entry: a file and a folder of
// the same name in one archive otherwise read as a bare "Not a directory".
std::string unpacking(std::string_view name) { return "unpack " + to_valid_utf8(name); }

// Streams one entry into a plain file; never more than it declared.
Status unpack_entry(zip_t* archive, zip_uint64_t index, std::string_view name, std::uint64_t declared,
                    const fs::path& target, std::vector<char>& chunk, fs::path& last_parent) {
    zip_file_t* entry = zip_fopen_index(archive, index, 0);
    if (!entry) return fail(zip_error_of(archive).add_context(unpacking(name)));
    struct EntryCloser {
        zip_file_t* entry;
        ~EntryCloser() { zip_fclose(entry); }
    } closer{entry};
    // Entries of one folder usually follow each other: its folders are made once.
    if (target.parent_path() != last_parent) {
        TRY(create_dirs(target.parent_path()).map_error(context(unpacking(name))));
        last_parent = target.parent_path();
    }
    // A link in the way is refused rather than followed.
    FileDescriptor out(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (out.get() < 0) return fail(errno_error(errno).add_context(unpacking(name)));
    std::uint64_t written = 0;
    for (;;) {
        zip_int64_t got = zip_fread(entry, chunk.data(), chunk.size());
        if (got < 0) return fail(Error(zip_file_strerror(entry)).add_context(unpacking(name)));
        if (got == 0) break;
        written += std::uint64_t(got);
        if (written > declared) return fail(std::string(pack_too_large));
        TRY(write_all(out.get(), chunk.data(), std::size_t(got)).map_error(context(unpacking(name))));
    }
    return out.close().map_error(context(unpacking(name)));
}

}  // namespace

Json import_result_to_json(const ImportResult& result) {
    Json skipped = Json::array();
    for (const auto& [name, reason] : result.skipped) skipped.push_back(Json::array({name, reason}));
    Json out = Json::object();
    out["copied"] = result.copied;
    out["copied_mods"] = result.copied_mods;
    out["downloaded"] = result.downloaded;
    out["instance_id"] = result.instance_id;
    out["notes"] = result.notes;
    out["skipped"] = std::move(skipped);
    return out;
}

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

Result<UnpackReport> unpack_zip(const fs::path& archive_path, const fs::path& destination, const UnpackLimits& limits) {
    ZipArchive archive = TRY(open_zip_file(archive_path, "open the zip", "open the zip"));
    zip_t* zip = archive.get();
    std::vector<std::uint64_t> sizes = TRY(declared_entry_sizes(zip, destination, limits));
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
        TRY(unpack_entry(zip, i, name, sizes[i], target, chunk, last_parent));
    }
    return report;
}

Result<std::uint64_t> copy_tree_skipping_login_data(const fs::path& source, const fs::path& destination,
                                                    ImportResult& result) {
    TRY(create_dirs(destination));
    std::uint64_t copied = 0;
    for (const auto& entry : TRY(list_dir(source))) {
        std::string name = to_valid_utf8(entry.path().filename().native());
        if (is_login_data(name)) {
            result.skipped.emplace_back(name, std::string(login_data_reason));
            continue;
        }
        std::error_code ec;
        fs::file_status status = entry.symlink_status(ec);
        if (ec) continue;
        fs::path target = destination / entry.path().filename();
        if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
            if (ec) return fail(system_error(ec));
            ++copied;
        } else if (fs::is_directory(status)) {
            copied += TRY(copy_tree_skipping_login_data(entry.path(), target, result));
        }
    }
    return copied;
}

std::vector<std::string> curseforge_mod_names(const fs::path& pack_root, std::uint64_t count) {
    std::string text;
    {
        std::error_code ec;
        auto size = fs::file_size(pack_root / "modlist.html", ec);
        if (!ec && size <= modlist_html_limit) {
            auto bytes = read_file(pack_root / "modlist.html");
            if (bytes && is_valid_utf8(*bytes)) text = std::move(*bytes);
        }
    }
    std::vector<std::string> names;
    std::size_t at = text.find("<a ");
    while (at != std::string::npos) {
        std::size_t next = text.find("<a ", at + 3);
        std::string_view piece =
            std::string_view(text).substr(at + 3, next == std::string::npos ? next : next - at - 3);
        at = next;
        std::size_t open = piece.find('>');
        if (open == std::string_view::npos) continue;
        std::string_view after = piece.substr(open + 1);
        std::size_t close = after.find("</a>");
        if (close == std::string_view::npos) continue;
        std::string_view name = trim_unicode(after.substr(0, close));
        if (!name.empty()) names.emplace_back(name);
    }
    if (names.empty())
        for (std::uint64_t i = 1; i <= count; ++i) names.push_back("CurseForge mod " + std::to_string(i));
    return names;
}

InstanceMeta new_instance_meta(std::string id, std::string_view name, const InstanceSpec& spec, std::string preset,
                               std::uint32_t memory_mb, std::optional<fs::path> java_override,
                               std::uint64_t created_ms) {
    InstanceMeta meta;
    meta.id = std::move(id);
    meta.name = std::string(trim_unicode(name));
    meta.minecraft = spec.minecraft;
    meta.fabric_loader = spec.fabric_loader;
    meta.preset = std::move(preset);
    meta.created_ms = created_ms;
    meta.memory_mb = memory_mb;
    meta.app_cds = false;
    meta.corvanel_client = true;
    meta.java_override = std::move(java_override);
    meta.window_mode = "windowed";
    return meta;
}

}  // namespace corvanel
