#include "core/support/files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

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

// A temporary of one of this program's writers: ".<name>.<pid>.part" (the
// atomic writer), ".<name>.<pid>-<n>.part" (a download) or
// ".<name>.<pid>.<n>.part" (a copy or an archive, <n> counted from 0 in each
// run). A name that ends in two numbers is read as the last form, since a
// counter is small and so nearly always names some running process: read
// the other way, no copy's temporary would ever go. Only a copy makes a
// folder under such a name.
struct TempName {
    pid_t owner = 0;
    bool copy = false;
    bool archive_side = false;  // libzip's own file beside an archive's (without_archive_side)
};

// libzip writes an archive through a file of its own, the archive's name and
// "." with six letters or digits, renamed over it at the end; a kill in
// between leaves it beside the archive's temporary: ".<name>.<pid>.<n>.part.XXXXXX".
std::optional<std::string_view> without_archive_side(std::string_view name) {
    constexpr std::size_t letters = 6;
    constexpr std::string_view part = ".part.";
    if (name.size() <= part.size() + letters) return std::nullopt;
    std::string_view tail = name.substr(name.size() - letters);
    auto letter_or_digit = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    };
    if (!std::all_of(tail.begin(), tail.end(), letter_or_digit)) return std::nullopt;
    name.remove_suffix(letters + 1);
    if (!name.ends_with(".part")) return std::nullopt;
    return name;
}

bool is_counter(std::string_view digits) { return digits == "0" || is_plain_number(digits); }

// The owner of a temporary of a known target from the numbers after the
// target's name: "<pid>", "<pid>-<n>" (a download) or "<pid>.<n>" (a copy).
std::optional<TempName> temp_owner_of_numbers(std::string_view numbers) {
    if (std::size_t dash = numbers.find('-'); dash != numbers.npos) {
        auto pid = parse_pid(numbers.substr(0, dash));
        if (!pid || !all_digits(numbers.substr(dash + 1))) return std::nullopt;
        return TempName{*pid, false};
    }
    if (std::size_t dot = numbers.find('.'); dot != numbers.npos) {
        auto pid = parse_pid(numbers.substr(0, dot));
        if (!pid || !is_counter(numbers.substr(dot + 1))) return std::nullopt;
        return TempName{*pid, true};
    }
    auto pid = parse_pid(numbers);
    if (!pid) return std::nullopt;
    return TempName{*pid, false};
}

std::optional<TempName> temp_name_of(std::string_view name) {
    if (auto archive = without_archive_side(name)) {
        auto temp = temp_name_of(*archive);
        if (!temp || !temp->copy) return std::nullopt;
        temp->archive_side = true;
        return temp;
    }
    if (!name.starts_with('.') || !name.ends_with(".part")) return std::nullopt;
    name = name.substr(1, name.size() - 1 - std::string_view(".part").size());
    std::size_t dot = name.rfind('.');
    if (dot == name.npos || dot == 0) return std::nullopt;
    if (std::size_t before = name.rfind('.', dot - 1); before != name.npos && before > 0)
        if (auto temp = temp_owner_of_numbers(name.substr(before + 1)); temp && temp->copy) return temp;
    return temp_owner_of_numbers(name.substr(dot + 1));
}

// A regular file (or, for a copy's name, a folder) left by a process that is gone.
bool is_stale_temp(const fs::directory_entry& entry) {
    auto temp = temp_name_of(entry.path().filename().native());
    if (!temp || process_alive(temp->owner)) return false;
    std::error_code ec;
    auto status = entry.symlink_status(ec);
    return !ec && (fs::is_regular_file(status) || (temp->copy && !temp->archive_side && fs::is_directory(status)));
}

constexpr std::string_view journal_prefix = "temporaries-";
constexpr std::string_view journal_suffix = ".journal";

// One lock for every journal of this process: only this process writes its
// journals, and appends and rewrites must not interleave.
std::mutex& journal_lock() {
    static std::mutex lock;
    return lock;
}

std::optional<pid_t> journal_owner(std::string_view name) {
    if (!name.starts_with(journal_prefix) || !name.ends_with(journal_suffix)) return std::nullopt;
    return parse_pid(name.substr(journal_prefix.size(), name.size() - journal_prefix.size() - journal_suffix.size()));
}

// Removes the regular files beside `target` named as its temporaries,
// ".<name>.<numbers>.part", whose owner `goes` picks; never a temporary of a
// longer name, since only the numbers may follow the target's own.
template <class Goes>
void remove_temps_beside(const fs::path& target, Goes goes) {
    if (!has_file_name(target)) return;
    const std::string stem = "." + target.filename().native() + ".";
    constexpr std::string_view suffix = ".part";
    std::error_code ec;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path file_name = it->path().filename();
        std::string_view name = file_name.native();
        bool archive_side = false;
        if (auto archive = without_archive_side(name)) name = *archive, archive_side = true;
        if (name.size() <= stem.size() + suffix.size() || !name.starts_with(stem) || !name.ends_with(suffix)) continue;
        auto temp = temp_owner_of_numbers(name.substr(stem.size(), name.size() - stem.size() - suffix.size()));
        if (temp && archive_side && !temp->copy) continue;
        std::error_code type_ec;
        if (!temp || !goes(*temp) || !fs::is_regular_file(it->symlink_status(type_ec))) continue;
        ::unlink(it->path().c_str());
    }
}

// The copies `pid` made of `target`: ".<name>.<pid>.<n>.part" and libzip's
// files beside them, nothing else.
void remove_temps_of(const fs::path& target, pid_t pid) {
    remove_temps_beside(target, [pid](const TempName& temp) { return temp.copy && temp.owner == pid; });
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

Result<OwnedFd> open_regular_file(const fs::path& path) {
    if (path.native().find('\0') != std::string::npos) return fail(errno_error(ENOENT));
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd) return fail(errno_error(errno));
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return fail(errno_error(errno));
    if (S_ISDIR(info.st_mode)) return fail(errno_error(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    return fd;
}

Result<std::optional<std::string>> read_file(const fs::path& path, std::uint64_t limit) {
    auto in_context = [&](Error error) { return fail(std::move(error.add_context("read " + path.string()))); };
    auto fd = open_regular_file(path);
    if (!fd) return in_context(std::move(fd).error());
    struct stat info {};
    if (::fstat(fd->get(), &info) != 0) return in_context(errno_error(errno));
    auto size = static_cast<std::uint64_t>(info.st_size);
    if (size > limit) return std::optional<std::string>();
    // One byte past the limit is enough to know the file grew too big.
    const std::uint64_t most = limit + 1;
    std::string bytes(static_cast<std::size_t>(std::min(size + 1, most)), '\0');
    std::size_t have = 0;
    while (true) {
        if (have == bytes.size()) {
            if (bytes.size() >= most) break;
            bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(most, bytes.size() * 2 + (1 << 16))));
        }
        ssize_t n = ::read(fd->get(), bytes.data() + have, bytes.size() - have);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return in_context(errno_error(errno));
        }
        have += static_cast<std::size_t>(n);
    }
    if (have > limit) return std::optional<std::string>();
    bytes.resize(have);
    return std::optional<std::string>(std::move(bytes));
}

namespace {

Status copy_by_reading(int in, int out, std::uint64_t& copied) {
    std::vector<char> buffer(1 << 20);
    while (true) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno_error(errno));
        }
        TRY(write_all(out, std::string_view(buffer.data(), static_cast<std::size_t>(n))));
        copied += static_cast<std::uint64_t>(n);
    }
}

}  // namespace

Status copy_fd_contents(int in, int out, std::uint64_t& copied) {
    bool started = false;
    while (true) {
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, std::size_t(1) << 30, 0);
        if (n == 0) return {};
        if (n > 0) {
            copied += static_cast<std::uint64_t>(n);
            started = true;
            continue;
        }
        if (errno == EINTR) continue;
        // Only before the first byte: a buffer copy from a moved offset would tear the file.
        bool unsupported = errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP;
        if (unsupported && !started) return copy_by_reading(in, out, copied);
        return fail(errno_error(errno));
    }
}

bool is_dir(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool is_regular(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

Status rename_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS) return fail(errno_error(errno));
    // A file system without the flag: a hard link never overwrites either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) == 0) return {};
        int error = errno;
        ::unlink(to.c_str());
        return fail(errno_error(error));
    }
    if (errno != EPERM) return fail(errno_error(errno));
    // A folder cannot be linked: the same check, a moment apart.
    std::error_code ec;
    if (fs::symlink_status(to, ec).type() != fs::file_type::not_found) return fail(errno_error(EEXIST));
    fs::rename(from, to, ec);
    if (ec) return fail(system_error(ec));
    return {};
}

std::uint64_t mtime_ms_of(const struct stat& info) {
    if (info.st_mtim.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(info.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(info.st_mtim.tv_nsec) / 1'000'000;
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
        if (!is_stale_temp(*it)) continue;
        std::error_code removed;
        fs::remove_all(it->path(), removed);
        it.disable_recursion_pending();
    }
}

void remove_stale_temps_beside(const fs::path& target) {
    remove_temps_beside(target, [](const TempName& temp) { return !process_alive(temp.owner); });
}

void remove_stale_replace_temps(const fs::path& dir) {
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        if (is_stale_temp(*it) && fs::is_regular_file(it->symlink_status(type_ec))) ::unlink(it->path().c_str());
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

fs::path temp_journal_path(const fs::path& data_dir) {
    return data_dir / (std::string(journal_prefix) + std::to_string(::getpid()) + std::string(journal_suffix));
}

TempJournalEntry::TempJournalEntry(const fs::path& data_dir, const fs::path& target) {
    if (data_dir.empty()) return;
    // Absolute: the start that sweeps may run in another working folder.
    std::error_code ec;
    fs::path absolute = fs::absolute(target, ec);
    if (ec || absolute.native().find('\0') != std::string::npos) return;
    fs::path journal = temp_journal_path(data_dir);
    std::string record = absolute.native() + '\0';
    std::lock_guard guard(journal_lock());
    int fd = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat before {};
    bool written = ::fstat(fd, &before) == 0 && write_all(fd, record).has_value();
    // A record cut short by a full disk would run into the next one.
    if (!written && ::ftruncate(fd, before.st_size) != 0) written = false;
    if (::close(fd) != 0) written = false;
    if (!written) return;
    journal_ = std::move(journal);
    record_ = std::move(record);
}

TempJournalEntry::TempJournalEntry(TempJournalEntry&& other) noexcept
    : journal_(std::exchange(other.journal_, {})), record_(std::move(other.record_)) {}

TempJournalEntry& TempJournalEntry::operator=(TempJournalEntry&& other) noexcept {
    if (this != &other) {
        drop();
        journal_ = std::exchange(other.journal_, {});
        record_ = std::move(other.record_);
    }
    return *this;
}

TempJournalEntry::~TempJournalEntry() { drop(); }

void TempJournalEntry::drop() {
    if (journal_.empty()) return;
    fs::path journal = std::exchange(journal_, {});
    std::lock_guard guard(journal_lock());
    auto bytes = read_file(journal);
    if (!bytes) return;
    for (std::size_t at = 0, end; (end = bytes->find('\0', at)) != std::string::npos; at = end + 1) {
        if (bytes->compare(at, end + 1 - at, record_) != 0) continue;
        bytes->erase(at, record_.size());
        break;
    }
    if (bytes->empty())
        ::unlink(journal.c_str());
    else
        (void)write_file_atomic(journal, *bytes);
}

void remove_journaled_temps(const fs::path& data_dir) {
    std::error_code ec;
    for (fs::directory_iterator it(data_dir, ec), end; !ec && it != end; it.increment(ec)) {
        auto owner = journal_owner(it->path().filename().native());
        std::error_code type_ec;
        if (!owner || process_alive(*owner) || !fs::is_regular_file(it->symlink_status(type_ec))) continue;
        auto bytes = read_file(it->path());
        if (!bytes) continue;
        // A record the kill cut short has no NUL yet: its temporary was not made.
        for (std::size_t at = 0, end; (end = bytes->find('\0', at)) != std::string::npos; at = end + 1)
            remove_temps_of(fs::path(bytes->substr(at, end - at)), *owner);
        ::unlink(it->path().c_str());
    }
}

}  // namespace corvanel
