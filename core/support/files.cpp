#include "core/support/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

std::error_code last_errno() { return {errno, std::generic_category()}; }

// Writers of one target share its temporary name, so they take turns. An entry
// lives only while someone writes that target: downloads name thousands of
// files, and a lock kept per file for the whole run would add up.
class TargetTurn {
public:
    explicit TargetTurn(const fs::path& target) : key_(key_of(target)) {
        std::unique_lock guard(map_lock());
        auto& entry = entries()[key_];
        ++entry.users;
        map_changed().wait(guard, [&] { return !entry.busy; });
        entry.busy = true;
    }
    ~TargetTurn() {
        std::lock_guard guard(map_lock());
        auto it = entries().find(key_);
        it->second.busy = false;
        if (--it->second.users == 0) entries().erase(it);
        map_changed().notify_all();
    }
    TargetTurn(const TargetTurn&) = delete;
    TargetTurn& operator=(const TargetTurn&) = delete;

private:
    struct Entry {
        int users = 0;
        bool busy = false;
    };
    static std::string key_of(const fs::path& target) {
        std::error_code ec;
        fs::path key = fs::absolute(target, ec);
        if (ec) key = target;
        return key.lexically_normal().native();
    }
    static std::mutex& map_lock() {
        static std::mutex lock;
        return lock;
    }
    static std::condition_variable& map_changed() {
        static std::condition_variable changed;
        return changed;
    }
    static std::unordered_map<std::string, Entry>& entries() {
        static std::unordered_map<std::string, Entry> map;
        return map;
    }
    std::string key_;
};

Status write_temp(const fs::path& temp, std::string_view bytes, const AtomicWriteOptions& options) {
    // A leftover of an interrupted write, or a link planted where the temporary
    // file goes, is never written through.
    ::unlink(temp.c_str());
    // Born with its final mode, so a secret is never readable by others, not
    // even while its bytes go in; the exact bits follow before the first byte.
    mode_t mode = options.mode ? static_cast<mode_t>(*options.mode & fs::perms::mask) : 0666;
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return tl::unexpected(io_error("write", temp, last_errno()));
    Status written;
    if (options.mode && ::fchmod(fd, mode) != 0)
        written = tl::unexpected(io_error("change the mode of", temp, last_errno()));
    if (written) written = write_all(fd, bytes).map_error(context("write " + temp.string()));
    if (written && options.fsync && ::fsync(fd) != 0) written = tl::unexpected(io_error("flush", temp, last_errno()));
    if (::close(fd) != 0 && written) written = tl::unexpected(io_error("write", temp, last_errno()));
    return written;
}

void sync_folder(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool has_file_name(const fs::path& target) {
    auto name = target.filename();
    return !name.empty() && name != "." && name != "..";
}

bool all_digits(std::string_view digits) {
    return !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_plain_number(std::string_view digits) { return all_digits(digits) && digits[0] != '0'; }

std::optional<pid_t> parse_pid(std::string_view digits) {
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (!is_plain_number(digits) || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return pid;
}

// The ids of the processes that may have made this temporary: the number
// before ".part", and the one before that too, since the name it was made for
// may end in digits itself (and a numbered copy's temporary carries its
// process id there); a download's "<pid>-<n>" gives its pid. None when the
// name is not of one of those forms.
std::vector<pid_t> replace_temp_owners(std::string_view name) {
    if (!name.starts_with('.') || !name.ends_with(".part")) return {};
    name = name.substr(1, name.size() - 1 - std::string_view(".part").size());
    std::vector<pid_t> owners;
    if (std::size_t dot = name.rfind('.'); dot != name.npos && dot > 0) {
        std::string_view last = name.substr(dot + 1);
        if (std::size_t dash = last.find('-'); dash != last.npos) {
            auto pid = parse_pid(last.substr(0, dash));
            if (!pid || !all_digits(last.substr(dash + 1))) return {};
            return {*pid};
        }
    }
    for (std::size_t dot; owners.size() < 2 && (dot = name.rfind('.')) != name.npos && dot > 0;) {
        auto pid = parse_pid(name.substr(dot + 1));
        if (!pid) break;
        owners.push_back(*pid);
        name = name.substr(0, dot);
    }
    return owners;
}

}  // namespace

// Pieces of at most 1 MiB let the kernel start writing back while we copy the
// rest; one write of hundreds of MiB stalls in page-cache pressure instead.
Status write_all(int fd, std::string_view bytes) {
    constexpr std::size_t piece = std::size_t{1} << 20;
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), std::min(bytes.size(), piece));
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(system_error(last_errno()));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<std::string> read_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return tl::unexpected(io_error("read", path, last_errno()));
    std::string bytes;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            auto code = last_errno();  // EISDIR for a folder
            ::close(fd);
            return tl::unexpected(io_error("read", path, code));
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

Status create_dirs(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) return tl::unexpected(system_error(ec));
    return {};
}

fs::path replace_temp_path(const fs::path& target) {
    std::string name = "." + to_valid_utf8(target.filename().native()) + "." + std::to_string(::getpid()) + ".part";
    return target.parent_path() / name;
}

Status write_file_atomic(const fs::path& target, std::string_view bytes, const AtomicWriteOptions& options) {
    if (!has_file_name(target)) return fail("no file name");
    if (options.create_parents && target.has_parent_path()) TRY(create_dirs(target.parent_path()));
    fs::path temp = replace_temp_path(target);
    TargetTurn turn(target);
    if (auto written = write_temp(temp, bytes, options); !written) {
        ::unlink(temp.c_str());
        return written;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        auto code = last_errno();
        ::unlink(temp.c_str());
        return tl::unexpected(io_error("replace", target, code));
    }
    if (options.fsync) sync_folder(target.parent_path());
    return {};
}

bool process_alive(pid_t pid) { return pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM; }

std::optional<pid_t> pid_of_name(std::string_view digits) { return parse_pid(digits); }

void remove_stale_temps_below(const fs::path& dir) {
    std::error_code ec;
    // Links are not followed: only what lies in the folder itself is swept.
    for (fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (!fs::is_regular_file(it->symlink_status(type_ec))) continue;
        auto owners = replace_temp_owners(it->path().filename().native());
        if (owners.empty() || std::any_of(owners.begin(), owners.end(), process_alive)) continue;
        ::unlink(it->path().c_str());
    }
}

void remove_stale_replace_temps(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto owners = replace_temp_owners(it->path().filename().native());
        if (owners.empty() || std::any_of(owners.begin(), owners.end(), process_alive)) continue;
        std::error_code type_ec;
        if (fs::is_regular_file(it->symlink_status(type_ec))) ::unlink(it->path().c_str());
    }
}

Result<std::vector<fs::directory_entry>> list_dir(const fs::path& dir) {
    std::vector<fs::directory_entry> entries;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    if (ec) return fail(system_error(ec));
    // A failed step ends the iteration with `ec` set; it must not read as the end.
    for (; it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return fail(system_error(ec));
    return entries;
}

Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
    TRY(create_dirs(destination));
    auto entries = TRY(list_dir(source));
    for (const fs::directory_entry& entry : entries) {
        fs::path from = source / entry.path().filename();
        fs::path to = destination / entry.path().filename();
        std::error_code type_ec;
        fs::file_status status = entry.symlink_status(type_ec);
        if (type_ec) return tl::unexpected(system_error(type_ec));
        if (fs::is_regular_file(status)) {
            std::error_code copy_ec;
            fs::copy_file(from, to, fs::copy_options::overwrite_existing, copy_ec);
            if (!copy_ec) fs::permissions(to, status.permissions(), fs::perm_options::replace, copy_ec);
            if (copy_ec) return tl::unexpected(io_error("copy", from, copy_ec));
        } else if (fs::is_directory(status)) {
            TRY(copy_dir_recursive(from, to));
        }
    }
    return {};
}

}  // namespace corvanel
