/*
 * Finds out how the running program was installed, puts new package bytes in place the matching
 * way and starts the program again. detect_install_target gives the kind and path; install_package
 * uses both to swap the AppImage file or to hand a temporary package file to the package manager,
 * then returns a RestartPlan. restart_program takes that plan later and replaces the process. One
 * lock is held for the whole of install_package, including the wait for the package manager.
 */
#include "app/update/install.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <mutex>

#include "core/support/files.hpp"

extern char** environ;

namespace corvanel {
namespace {

bool is_executable(const char* path) { return ::access(path, X_OK) == 0; }

// The running program's file; the kernel appends " (deleted)" once a package
// manager has replaced it.
fs::path own_program() {
    std::error_code ec;
    auto path = fs::read_symlink("/proc/self/exe", ec).string();
    constexpr std::string_view deleted = " (deleted)";
    // Without this the restart would look for a file whose name really ends in " (deleted)". If
    // the link cannot be read the path is empty, which detect_install_target reports as kind none.
    if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
    return path;
}

// The kernel ends each argument with a NUL byte, so "prog\0-x\0" is split into "prog" and "-x",
// and "-x" is returned. Empty arguments are kept. If the file cannot be read, the list is empty
// and the program restarts without arguments.
std::vector<std::string> own_arguments() {
    std::vector<std::string> args;
    auto cmdline = read_file("/proc/self/cmdline");
    if (!cmdline) return args;
    std::string_view rest = *cmdline;
    while (!rest.empty()) {
        auto end = rest.find('\0');
        args.emplace_back(rest.substr(0, end));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    // The program name goes, because restart_program puts the plan's own path first.
    if (!args.empty()) args.erase(args.begin());
    return args;
}

}  // namespace

InstallTarget detect_install_target() {
    // This has to come first: inside an AppImage, /proc/self/exe names a file in the temporary
    // mount, not the image that must be replaced.
    if (const char* appimage = std::getenv("APPIMAGE"); appimage && *appimage)
        return {InstallKind::appimage, fs::path(appimage)};
    auto program = own_program();
    auto text = program.string();
    if (!text.starts_with("/usr/") && !text.starts_with("/opt/")) return {InstallKind::none, program};
    std::error_code ec;
    // The order matters where both tools exist: dpkg wins, but only if its database is there too.
    // An rpm system that merely has the dpkg tool falls through to the next test.
    if (is_executable("/usr/bin/dpkg") && fs::exists("/var/lib/dpkg/status", ec)) return {InstallKind::deb, program};
    if (is_executable("/usr/bin/rpm")) return {InstallKind::rpm, program};
    return {InstallKind::none, program};
}

std::vector<std::string> feed_platform_keys(InstallKind kind) {
    switch (kind) {
        case InstallKind::appimage:
            return {"linux-x86_64-appimage", "linux-x86_64"};
        case InstallKind::deb:
            return {"linux-x86_64-deb", "linux-x86_64"};
        case InstallKind::rpm:
            return {"linux-x86_64-rpm", "linux-x86_64"};
        case InstallKind::none:
            break;
    }
    // A copy of unknown kind asks for the general key first and takes the AppImage entry as second
    // choice.
    return {"linux-x86_64", "linux-x86_64-appimage"};
}

Status replace_appimage(const fs::path& target, std::string_view bytes) {
    std::error_code ec;
    fs::path file = target;
    // Replace the file a link points to, not the link.
    if (fs::is_symlink(target, ec)) {
        file = fs::canonical(target, ec);
        if (ec) return tl::unexpected(io_error("resolve", target, ec));
    }
    // Flushed before and after the rename: a power cut must leave a program that starts.
    return write_file_atomic(file, bytes, {.mode = fs::perms(0755), .fsync = true, .create_parents = false});
}

std::vector<std::string> package_install_command(InstallKind kind, const fs::path& package) {
    switch (kind) {
        case InstallKind::deb:
            return {"pkexec", "dpkg", "-i", package.string()};
        // An older chosen release is a downgrade, which rpm refuses without --oldpackage.
        case InstallKind::rpm:
            // --replacepkgs lets rpm install a version that is already present.
            return {"pkexec", "rpm", "-U", "--oldpackage", "--replacepkgs", package.string()};
        case InstallKind::appimage:
        case InstallKind::none:
            break;
    }
    // run_install_command turns this empty list into an error.
    return {};
}

Status run_install_command(const std::vector<std::string>& argv) {
    if (argv.empty()) return fail("there is no command to run");
    std::vector<char*> raw;
    // The pointers borrow the strings of `argv`, which must outlive the spawn; the list has to end
    // with a null pointer.
    for (const auto& arg : argv) raw.push_back(const_cast<char*>(arg.c_str()));
    raw.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH and returns its error number directly, so `errno` is not
    // consulted here.
    if (int err = ::posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ); err != 0)
        return fail(errno_error(err).add_context("cannot run " + argv[0]));
    int status = 0;
    // A signal can interrupt the wait; giving up then would leave the child running and its result
    // unknown.
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return fail(errno_error(errno).add_context("cannot wait for " + argv[0]));
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    bool elevated = argv[0] == "pkexec" && argv.size() > 1;
    // pkexec's own statuses: 126 the dialog was dismissed, 127 not authorised.
    if (elevated && WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127))
        return fail("the administrator's permission was not given");
    // Behind pkexec the message names the real tool, "dpkg" for {"pkexec", "dpkg", "-i", …}.
    const std::string& name = elevated ? argv[1] : argv[0];
    if (WIFEXITED(status)) return fail(name + " failed with exit status " + std::to_string(WEXITSTATUS(status)));
    return fail(name + " was stopped by signal " + std::to_string(WTERMSIG(status)));
}

Result<RestartPlan> install_package(const InstallTarget& target, std::string_view bytes) {
    // Two installs at once would write the same files.
    static std::mutex install_lock;
    std::lock_guard guard(install_lock);
    switch (target.kind) {
        case InstallKind::appimage: {
            TRY(replace_appimage(target.path, bytes));
            return RestartPlan{target.path, own_arguments()};
        }
        case InstallKind::deb:
        case InstallKind::rpm: {
            std::error_code ec;
            std::string folder = (fs::temp_directory_path(ec) / "corvanel-update-XXXXXX").string();
            // mkdtemp replaces the six X's in the string itself, so `folder` holds the real path
            // afterwards. The folder is open to this user only.
            if (!::mkdtemp(folder.data()))
                return fail(errno_error(errno).add_context("create a folder for the package"));
            auto package = fs::path(folder) / (target.kind == InstallKind::deb ? "corvanel.deb" : "corvanel.rpm");
            // `installed` carries the first failure past the clean-up: returning at once would
            // leave the temporary folder behind.
            Status installed = write_file_atomic(package, bytes);
            if (installed) installed = run_install_command(package_install_command(target.kind, package));
            fs::remove_all(folder, ec);
            TRY(std::move(installed));
            return RestartPlan{target.path, own_arguments()};
        }
        case InstallKind::none:
            break;
    }
    return fail(
        "this copy of the launcher was not installed from an AppImage or a package, so it cannot update itself");
}

void restart_program(const RestartPlan& plan) {
    std::vector<std::string> argv{plan.program.string()};
    argv.insert(argv.end(), plan.args.begin(), plan.args.end());
    std::vector<char*> raw;
    // The pointers lead into the strings of `argv`, which must not change from here on.
    for (auto& arg : argv) raw.push_back(arg.data());
    raw.push_back(nullptr);
    ::execv(raw[0], raw.data());
    // Reached only when execv failed, since on success the new program has already taken over the
    // process.
    std::cerr << "corvanel: cannot restart " << plan.program.string() << ": " << errno_error(errno).text() << "\n";
}

}  // namespace corvanel
