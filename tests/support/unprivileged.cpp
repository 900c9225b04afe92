/*
 * Runs a job in a forked child without root's rights and carries its text back through a pipe. The
 * parent reads the pipe to its end and then collects the exit status, and failures come back as
 * bracketed messages.
 */
#include "tests/support/unprivileged.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace corvanel::testing {
namespace {

constexpr uid_t nobody = 65534;

// Groups go first and the user last, because a process that is no longer root may not change its
// groups.
bool drop_root() {
    if (::geteuid() != 0) return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
           ::setresuid(nobody, nobody, nobody) == 0;
}

void write_all(int fd, const std::string& text) {
    std::size_t sent = 0;
    while (sent < text.size()) {
        ssize_t n = ::write(fd, text.data() + sent, text.size() - sent);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

}  // namespace

std::string run_unprivileged(const std::function<std::string()>& job) {
    int channel[2];
    if (::pipe(channel) != 0) return "<no pipe>";
    pid_t child = ::fork();
    if (child < 0) return "<no child>";
    if (child == 0) {
        ::close(channel[0]);
        // The child leaves through _exit, which skips the exit handlers and static destructors it
        // inherited from the parent.
        write_all(channel[1], drop_root() ? job() : "<could not drop root>");
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string out;
    char buffer[4096];
    // The parent's write end is closed, so read returns 0 once the child's end is gone. Waiting
    // for the child first could hang, as a long text fills the pipe and blocks it.
    for (;;) {
        ssize_t n = ::read(channel[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal or a non-zero exit code discards the text already read.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "<the child died>";
    return out;
}

void open_to_everyone(const std::filesystem::path& dir, bool writable) {
    using std::filesystem::perms;
    perms world = perms::others_read | perms::others_exec | perms::group_read | perms::group_exec;
    if (writable) world |= perms::others_write | perms::group_write;
    // `add` leaves the owner's rights as they are.
    std::filesystem::permissions(dir, world, std::filesystem::perm_options::add);
}

}  // namespace corvanel::testing
