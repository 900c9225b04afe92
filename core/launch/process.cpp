#include "core/launch/process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif

namespace corvanel {

namespace {

// The launcher's environment with each added pair replacing a variable of the
// same name.
std::vector<std::string> child_environment(const std::vector<std::pair<std::string, std::string>>& added) {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        auto name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const auto& [key, value] : added) replaced = replaced || key == name;
        if (!replaced) out.emplace_back(text);
    }
    for (const auto& [key, value] : added) out.push_back(key + "=" + value);
    return out;
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

Result<std::pair<OwnedFd, OwnedFd>> make_pipe() {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return tl::unexpected(errno_error(errno));
    return std::pair{OwnedFd(ends[0]), OwnedFd(ends[1])};
}

// Owns the spawn settings for one start.
struct SpawnSettings {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    SpawnSettings() {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attr);
    }
    ~SpawnSettings() {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
    }
    SpawnSettings(const SpawnSettings&) = delete;
    SpawnSettings& operator=(const SpawnSettings&) = delete;
};

Status check(int rc) {
    if (rc != 0) return tl::unexpected(errno_error(rc));
    return {};
}

}  // namespace

Result<SpawnedChild> spawn_process(const SpawnRequest& request) {
    auto [out_read, out_write] = TRY(make_pipe());
    auto [err_read, err_write] = TRY(make_pipe());

    SpawnSettings settings;
    TRY(check(posix_spawn_file_actions_addopen(&settings.actions, 0, "/dev/null", O_RDONLY, 0)));
    TRY(check(posix_spawn_file_actions_adddup2(&settings.actions, out_write.get(), 1)));
    TRY(check(posix_spawn_file_actions_adddup2(&settings.actions, err_write.get(), 2)));
    // Everything else the launcher holds stays behind, inheritable or not.
    TRY(check(posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3)));
    auto cwd = request.cwd.string();
    TRY(check(posix_spawn_file_actions_addchdir_np(&settings.actions, cwd.c_str())));

    // The game starts with no blocked signals and default handlers, whatever
    // the launcher's threads have set up.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    TRY(check(posix_spawnattr_setsigmask(&settings.attr, &none)));
    TRY(check(posix_spawnattr_setsigdefault(&settings.attr, &all)));
    TRY(check(posix_spawnattr_setflags(&settings.attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF)));

    std::vector<std::string> argv_text{request.program.string()};
    argv_text.insert(argv_text.end(), request.args.begin(), request.args.end());
    auto env_text = child_environment(request.env);
    auto argv = c_strings(argv_text);
    auto envp = c_strings(env_text);

    pid_t pid = -1;
    TRY(check(
        posix_spawn(&pid, argv_text.front().c_str(), &settings.actions, &settings.attr, argv.data(), envp.data())));

    // The child is ours and not yet reaped, so its pid cannot have been reused.
    OwnedFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    return SpawnedChild{ChildProcess(pid, std::move(pidfd)), std::move(out_read), std::move(err_read)};
}

Result<std::optional<ExitStatus>> ChildProcess::try_wait() {
    if (exit_) return exit_;
    if (pid_ <= 0) return fail("no process");
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    int rc;
    do {
        rc = pidfd_
                 ? ::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG)
                 : ::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) return tl::unexpected(errno_error(errno));
    if (info.si_pid == 0) return std::optional<ExitStatus>{};
    ExitStatus status;
    if (info.si_code == CLD_EXITED)
        status.code = info.si_status;
    else
        status.signal = info.si_status;
    exit_ = status;
    pidfd_ = OwnedFd();
    return exit_;
}

Status ChildProcess::kill() {
    if (exit_ || pid_ <= 0) return {};
    int rc = pidfd_ ? static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0))
                    : ::kill(pid_, SIGKILL);
    // A child that has ended but is not yet reaped cannot be signalled any more
    // on some kernels; it is as good as killed.
    if (rc != 0 && errno != ESRCH) return tl::unexpected(errno_error(errno));
    return {};
}

}  // namespace corvanel
