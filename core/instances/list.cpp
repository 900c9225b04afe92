/*
 * Maps instance ids to folders under "instances", reserves new folders, and lists or cleans up
 * those that exist. No state is kept in memory: the file system decides whether an id is free, and
 * a mark file named after a process id tells who is filling a folder. One process must both start
 * and finish an import, since each call builds the mark's name from its own pid. Cleanup deletes
 * by these marks, while the listing goes by whether a folder's record loads.
 */
#include "core/instances/list.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "core/support/files.hpp"
#include "core/support/paths.hpp"

namespace corvanel {

namespace {

fs::path instances_root(const fs::path& data_dir) { return data_dir / "instances"; }

}  // namespace

fs::path instance_dir(const fs::path& data_dir, std::string_view id) {
    // A refused id still yields a path, so callers have no error to handle: "../x" becomes
    // instances/.not-an-instance. instance_slug never emits a dot, so no created folder takes that
    // name.
    bool plain = is_plain_name(id);
    return instances_root(data_dir) / (plain ? fs::path(std::string(id)) : fs::path(refused_instance_folder));
}

std::string instance_slug(std::string_view name) {
    std::string slug;
    // A hyphen is held back until the next kept character, which drops leading and trailing ones
    // and merges runs: " My World! (2) " gives "my-world-2". Bytes outside ASCII count as
    // separators.
    bool pending_hyphen = false;
    for (char c : name) {
        bool lower = c >= 'a' && c <= 'z', upper = c >= 'A' && c <= 'Z', digit = c >= '0' && c <= '9';
        if (!lower && !upper && !digit) {
            pending_hyphen = true;
            continue;
        }
        if (pending_hyphen && !slug.empty()) slug += '-';
        pending_hyphen = false;
        slug += upper ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return slug.empty() ? "instance" : slug;
}

namespace {

std::string candidate(const std::string& slug, std::uint64_t n) {
    return n == 1 ? slug : slug + "-" + std::to_string(n);
}

}  // namespace

Result<NewInstanceFolder> create_instance_folder(const fs::path& data_dir, std::string_view name) {
    std::error_code ec;
    fs::create_directories(instances_root(data_dir), ec);
    if (ec) return fail(system_error(ec));
    std::string slug = instance_slug(name);
    for (std::uint64_t n = 1;; ++n) {
        std::string id = candidate(slug, n);
        fs::path dir = instance_dir(data_dir, id);
        // mkdir is both the test and the claim, so no other caller can slip in between.
        if (::mkdir(dir.c_str(), 0777) == 0) return NewInstanceFolder{id, dir};
        // Only a taken name moves on to the next number; another error would repeat for each n and
        // the loop would never end.
        if (errno != EEXIST) return fail(io_error("create", dir, std::error_code(errno, std::generic_category())));
    }
}

namespace {

constexpr std::string_view import_mark_prefix = ".importing.";

fs::path own_import_mark(const fs::path& instance_dir) {
    return instance_dir / (std::string(import_mark_prefix) + std::to_string(::getpid()));
}

}  // namespace

Status mark_import_started(const fs::path& instance_dir) {
    fs::path mark = own_import_mark(instance_dir);
    int fd = ::open(mark.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return fail(io_error("create", mark, std::error_code(errno, std::generic_category())));
    ::close(fd);
    return {};
}

Status mark_import_finished(const fs::path& instance_dir) {
    fs::path mark = own_import_mark(instance_dir);
    // A mark that is already gone counts as success, so finishing twice is harmless.
    if (::unlink(mark.c_str()) != 0 && errno != ENOENT)
        return fail(io_error("remove", mark, std::error_code(errno, std::generic_category())));
    return {};
}

ImportMark import_mark(const fs::path& instance_dir) {
    ImportMark mark = ImportMark::none;
    std::error_code ec;
    for (fs::directory_iterator it(instance_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path file_name = it->path().filename();
        std::string_view name = file_name.native();
        if (!name.starts_with(import_mark_prefix)) continue;
        auto pid = pid_of_name(name.substr(import_mark_prefix.size()));
        if (!pid) continue;
        // One live process outweighs dead marks, so an abandoned mark is only remembered while the
        // scan goes on.
        if (process_alive(*pid)) return ImportMark::running;
        mark = ImportMark::abandoned;
    }
    return mark;
}

void remove_abandoned_import_folders(const fs::path& data_dir) {
    std::error_code ec;
    for (fs::directory_iterator it(instances_root(data_dir), ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        // Links are not followed, so a link to a folder elsewhere is skipped.
        if (!fs::is_directory(it->symlink_status(type_ec))) continue;
        if (import_mark(it->path()) != ImportMark::abandoned) continue;
        std::error_code removed;
        fs::remove_all(it->path(), removed);
    }
}

std::vector<InstanceMeta> scan_instances(const fs::path& data_dir) {
    std::vector<InstanceMeta> list;
    std::error_code ec;
    fs::directory_iterator it(instances_root(data_dir), ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        auto meta = load_instance_meta(it->path());
        if (meta) list.push_back(std::move(*meta));
    }
    // An instance created at 500 and never played sorts after one created at 100 and played at
    // 900.
    auto key = [](const InstanceMeta& m) { return m.last_played_ms.value_or(m.created_ms); };
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return key(a) > key(b); });
    return list;
}

Status check_path_argument(std::string_view path) {
    if (path.find('\0') != path.npos) return fail("the path holds a NUL character");
    return {};
}

}  // namespace corvanel
