// The game's process: started with its own arguments, added environment and
// working folder, stdin on the null device and both outputs on pipes, holding
// no other descriptor of the launcher (the accounts, the game link and the
// HTTP sockets never reach the game). Asked without waiting whether it ended,
// and killed through its pidfd, so a signal never reaches a recycled pid.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/owned_fd.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct SpawnRequest {
    fs::path program;
    std::vector<std::string> args;                         // after the program
    std::vector<std::pair<std::string, std::string>> env;  // on top of the launcher's own
    fs::path cwd;
};

// How an ended process ended: an exit code, or the signal that ended it.
struct ExitStatus {
    std::optional<int> code;
    std::optional<int> signal;
};

// A started child. Not thread-safe by itself: RunningGame puts it behind a lock.
// Dropping it neither kills nor reaps the process.
class ChildProcess {
public:
    ChildProcess() = default;
    ChildProcess(pid_t pid, OwnedFd pidfd) : pid_(pid), pidfd_(std::move(pidfd)) {}
    ChildProcess(ChildProcess&&) noexcept = default;
    ChildProcess& operator=(ChildProcess&&) noexcept = default;

    pid_t pid() const { return pid_; }
    bool reaped() const { return exit_.has_value(); }

    // None while it runs; its status once ended (reaped here, then remembered).
    Result<std::optional<ExitStatus>> try_wait();
    // SIGKILL; nothing once reaped, since the pid may belong to another process.
    Status kill();

private:
    pid_t pid_ = -1;
    OwnedFd pidfd_;
    std::optional<ExitStatus> exit_;
};

struct SpawnedChild {
    ChildProcess child;
    OwnedFd stdout_pipe;  // read ends
    OwnedFd stderr_pipe;
};

// Starts the process; the system's error when it cannot be started (a program
// that cannot be executed included).
Result<SpawnedChild> spawn_process(const SpawnRequest& request);

// The game's process as the launcher shares it: between `running` (or the
// pre-started game), its watcher and the stop command. Each use takes `lock`.
struct RunningGame {
    explicit RunningGame(ChildProcess process) : child(std::move(process)) {}
    std::mutex lock;
    ChildProcess child;
};

}  // namespace corvanel
