#include "core/support/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

std::error_code last_errno() { return {errno, std::generic_category()}; }

// One mutex per target path, kept for the process's life: the set of launcher
// documents is small and fixed, so the map stays tiny.
std::mutex& target_lock(const fs::path& target) {
    static std::mutex map_lock;
    static std::unordered_map<std::string, std::unique_ptr<std::mutex>> locks;
    std::error_code ec;
    fs::path key = fs::absolute(target, ec);
    if (ec) key = target;
    std::lock_guard guard(map_lock);
    auto& slot = locks[key.lexically_normal().native()];
    if (!slot) slot = std::make_unique<std::mutex>();
    return *slot;
}

Status write_all(const fs::path& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return tl::unexpected(io_error("write", path, last_errno()));
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            auto code = last_errno();
            ::close(fd);
            return tl::unexpected(io_error("write", path, code));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::close(fd) != 0) return tl::unexpected(io_error("write", path, last_errno()));
    return {};
}

bool has_file_name(const fs::path& target) {
    auto name = target.filename();
    return !name.empty() && name != "." && name != "..";
}

}  // namespace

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

Status write_file_replace(const fs::path& target, std::string_view bytes) {
    if (!has_file_name(target)) return fail("no file name");
    fs::path temp = replace_temp_path(target);
    std::lock_guard guard(target_lock(target));
    TRY(write_all(temp, bytes));
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        auto code = last_errno();
        ::unlink(temp.c_str());
        return tl::unexpected(io_error("replace", target, code));
    }
    return {};
}

Status copy_dir_recursive(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return tl::unexpected(system_error(ec));
    fs::directory_iterator it(source, ec);
    if (ec) return tl::unexpected(system_error(ec));
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return tl::unexpected(system_error(ec));
        const fs::directory_entry& entry = *it;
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
    if (ec) return tl::unexpected(system_error(ec));
    return {};
}

}  // namespace corvanel
