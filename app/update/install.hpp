// Putting a verified update package in place: an AppImage is replaced beside
// itself, a deb or rpm package goes to the system's package manager through
// pkexec. The restart happens after the main loop has ended, so the new
// program does not hand over to this one as a second instance.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/restart_plan.hpp"
#include "core/support/error.hpp"

namespace corvanel {

enum class InstallKind { none, appimage, deb, rpm };

struct InstallTarget {
    InstallKind kind = InstallKind::none;
    std::filesystem::path path;  // the AppImage file, or the installed program
};

// $APPIMAGE when it is set; else the running program, when it lives under /usr
// or /opt on a system with dpkg (deb) or rpm (rpm); else none.
InstallTarget detect_install_target();

// The feed's platform keys for this kind, most specific first.
std::vector<std::string> feed_platform_keys(InstallKind kind);

// Writes the new AppImage beside `target`, flushes it, makes it executable
// (0755) and renames it over `target`: the file is always wholly old or new.
Status replace_appimage(const std::filesystem::path& target, std::string_view bytes);

// The command line that installs a package file, run through pkexec.
std::vector<std::string> package_install_command(InstallKind kind, const std::filesystem::path& package);

// Runs a command line without a shell and waits; a failure names the exit status.
Status run_install_command(const std::vector<std::string>& argv);

// Installs the package for `target` and says what to start afterwards.
Result<RestartPlan> install_package(const InstallTarget& target, std::string_view bytes);

// Replaces the process by the installed program. The shell calls it once its
// main loop has ended and the back end is stopped, with the plan the exit path
// handed back. Returns only when the program cannot be started.
void restart_program(const RestartPlan& plan);

}  // namespace corvanel
