#include "core/create/mrpack.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <zip.h>

#include "core/instances/instance.hpp"
#include "core/packs/zip_read.hpp"
#include "core/support/files.hpp"

namespace corvanel {
namespace {

constexpr std::string_view https_scheme = "https://";
// Kept beside a backup's mods; never a pack's to bring.
constexpr const char* instance_content_file = "corvanel-content.json";

Error zip_archive_error(::zip* archive) { return Error(zip_strerror(archive)); }

struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) ::close(fd);
    }
};

// Streams the open entry into `target`, created or truncated; never more than it declared.
Status write_entry(zip_file_t* file, std::uint64_t declared, const fs::path& target) {
    TRY(create_dirs(target.parent_path()).map_error(context("create " + target.parent_path().string())));
    FdCloser out{::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)};
    if (out.fd < 0) return fail(io_error("write", target, std::error_code(errno, std::generic_category())));
    char chunk[64 * 1024];
    std::uint64_t total = 0;
    for (;;) {
        zip_int64_t got = zip_fread(file, chunk, sizeof chunk);
        if (got < 0) return fail(Error(zip_file_strerror(file)).add_context("read " + target.filename().string()));
        if (got == 0) break;
        total += std::uint64_t(got);
        if (total > declared) return fail(std::string(pack_too_large));
        for (zip_int64_t written = 0; written < got;) {
            ssize_t n = ::write(out.fd, chunk + written, static_cast<std::size_t>(got - written));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return fail(io_error("write", target, std::error_code(errno, std::generic_category())));
            written += n;
        }
    }
    if (::close(out.fd) != 0) {
        out.fd = -1;
        return fail(io_error("write", target, std::error_code(errno, std::generic_category())));
    }
    out.fd = -1;
    return {};
}

// One pass over every entry in the archive's order, writing those below `prefix`.
Status extract_pass(const ZipArchive& archive, const std::vector<std::uint64_t>& sizes, std::string_view prefix,
                    const fs::path& instance_dir) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto index = static_cast<zip_uint64_t>(i);
        ZipFilePtr file(zip_fopen_index(archive.get(), index, 0));
        if (!file) return fail(zip_archive_error(archive.get()));
        const char* raw = zip_get_name(archive.get(), index, ZIP_FL_ENC_RAW);
        std::string stored = raw ? raw : "";
        std::string name = stored;
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!name.starts_with(prefix) || name.size() == prefix.size()) continue;
        if (stored.ends_with('/') || stored.ends_with('\\')) continue;  // folders come with their files
        fs::path target = TRY(safe_join(instance_dir, std::string_view(name).substr(prefix.size())));
        if (is_instance_record(instance_dir, target)) continue;
        TRY(write_entry(file.get(), sizes[i], target));
    }
    return {};
}

}  // namespace

Result<Index> read_mrpack_index(const fs::path& pack) {
    std::string opening = "open " + pack.string();
    ZipArchive archive = TRY(open_zip_file(pack, opening, opening));
    const std::string not_a_pack = "not a Modrinth modpack (no modrinth.index.json)";
    zip_int64_t at = zip_name_locate(archive.get(), mrpack_index_entry, ZIP_FL_ENC_RAW);
    if (at < 0) return fail(Error("no such entry").add_context(not_a_pack));
    ZipFilePtr entry(zip_fopen_index(archive.get(), zip_uint64_t(at), 0));
    if (!entry) return fail(zip_archive_error(archive.get()).add_context(not_a_pack));
    std::string text = TRY(
        read_open_zip_entry(entry.get(), zip_text_limit).map_error(context(std::string("read ") + mrpack_index_entry)));
    Index index = TRY(read_json_text<Index>(text).map_error(context("unexpected modrinth.index.json")));
    if (index.format_version != 1 || index.game != "minecraft")
        return fail("unsupported modpack format " + std::to_string(index.format_version) + " for " + index.game);
    return index;
}

bool is_allowed_download_url(std::string_view url, const std::vector<std::string>& hosts) {
    if (!url.starts_with(https_scheme)) return false;
    std::string_view rest = url.substr(https_scheme.size());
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
    while (start <= relative.size()) {
        std::size_t end = std::min(relative.find('/', start), relative.size());
        std::string_view name = relative.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        // "mods/." would name the mods folder itself and write a file over it.
        if (name == ".." || name == ".") return unsafe();
        first = false;
        joined /= std::string(name);
    }
    // Nothing left would name the instance folder itself.
    if (first) return unsafe();
    return joined;
}

bool is_instance_record(const fs::path& instance_dir, const fs::path& target) {
    return target == instance_dir / instance_meta_file || target == instance_dir / instance_content_file;
}

Status extract_overrides(const fs::path& pack, const fs::path& instance_dir, const UnpackLimits& limits) {
    std::string opening = "open " + pack.string();
    ZipArchive archive = TRY(open_zip_file(pack, opening, opening));
    std::vector<std::uint64_t> sizes = TRY(declared_entry_sizes(archive.get(), instance_dir, limits));
    TRY(extract_pass(archive, sizes, "overrides/", instance_dir));
    TRY(extract_pass(archive, sizes, "client-overrides/", instance_dir));
    return {};
}

}  // namespace corvanel
