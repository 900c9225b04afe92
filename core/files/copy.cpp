/*
 * Copies files and folder trees so that the target name shows what was there before or the
 * finished copy. Each call fills a temporary in the target's own folder, since a rename cannot
 * cross filesystems, then renames it into place. The entry points differ in whether that rename
 * may replace something. When a later step fails, the temporary is removed and the error of that
 * step is returned.
 */
#include "core/files/copy.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "core/support/files.hpp"
#include "core/support/owned_fd.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// Reads errno at the moment of the call, so it has to run before a clean-up call such as unlink
// can overwrite it.
std::error_code last_errno() { return {errno, std::generic_category()}; }
tl::unexpected<Error> errno_failure() { return tl::unexpected(system_error(last_errno())); }

// Unique within the process, so two copies to one target never share a temporary.
fs::path temp_beside(const fs::path& target) {
    static std::atomic<std::uint64_t> counter{0};
    // For a target "a.txt" in process 42 the first name is ".a.txt.42.1.part"; the process id
    // keeps two processes apart.
    std::string name = "." + to_valid_utf8(target.filename().native()) + "." + std::to_string(::getpid()) + "." +
                       std::to_string(++counter) + ".part";
    return target.parent_path() / name;
}

// The source's bytes into a new temporary file; returns its path.
Result<fs::path> copy_to_temp(const fs::path& from, const fs::path& to) {
    OwnedFd source = TRY(open_regular_file(from));
    struct stat info {};
    if (::fstat(source.get(), &info) != 0) return errno_failure();

    fs::path temp = temp_beside(to);
    // O_EXCL refuses a name that already exists, and 0600 keeps other users out until the source's
    // mode is set below.
    OwnedFd target(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.get() < 0) return errno_failure();
    auto discard = [&](Error error) {
        ::close(target.release());
        ::unlink(temp.c_str());
        return tl::unexpected(std::move(error));
    };
    std::uint64_t copied = 0;
    if (auto done = copy_fd_contents(source.get(), target.get(), copied); !done)
        return discard(std::move(done).error());
    if (::fchmod(target.get(), info.st_mode & 07777) != 0) return discard(system_error(last_errno()));
    // A delayed write error may surface only at close, so it is checked before the caller renames.
    // release() keeps OwnedFd from closing the descriptor twice.
    if (::close(target.release()) != 0) {
        auto code = last_errno();
        ::unlink(temp.c_str());
        return tl::unexpected(system_error(code));
    }
    return temp;
}

}  // namespace

Status copy_file_replacing(const fs::path& from, const fs::path& to) {
    fs::path temp = TRY(copy_to_temp(from, to));
    if (::rename(temp.c_str(), to.c_str()) != 0) {
        auto code = last_errno();
        ::unlink(temp.c_str());
        return tl::unexpected(system_error(code));
    }
    return {};
}

Status copy_file_new(const fs::path& from, const fs::path& to) {
    fs::path temp = TRY(copy_to_temp(from, to));
    if (auto renamed = rename_no_replace(temp, to); !renamed) {
        ::unlink(temp.c_str());
        return renamed;
    }
    return {};
}

Status copy_tree_new(const fs::path& from, const fs::path& to) {
    fs::path temp = temp_beside(to);
    if (::mkdir(temp.c_str(), 0777) != 0) return errno_failure();
    std::error_code ec;
    auto copied = copy_dir_recursive(from, temp);
    if (copied) copied = rename_no_replace(temp, to);
    if (copied) return {};
    Error error = std::move(copied).error();
    // The copy's error was saved first; a failed removal goes to ec and does not replace it.
    fs::remove_all(temp, ec);
    return tl::unexpected(std::move(error));
}

}  // namespace corvanel
