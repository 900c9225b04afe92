// What a crashed game left behind, read once after it exited: the instance's
// Fabric mods, the crash report or Java fatal-error log of this run (else the
// game's output), and the crash rules over that text. Never fails: whatever
// cannot be read only narrows what the analysis knows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "core/instances/crash_records.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// A file written up to this long before the game started still belongs to its run.
inline constexpr std::uint64_t crash_file_slack_ms = 2000;

// The diagnosis of a game that exited with `exit_code` (none: ended without
// one) after starting at `started_ms`; `output` is the game's last output
// lines. Blocks on the disk: call it on the watcher's thread.
Diagnosis diagnose_exit(const fs::path& instance_dir, std::uint64_t started_ms, std::optional<int> exit_code,
                        std::span<const std::string> output);

// The watcher's rule: only an exit code other than 0 of a game the player did
// not stop is a crash to analyse (a game ended by a signal has no exit code).
std::optional<Diagnosis> diagnose_if_crashed(const fs::path& instance_dir, std::uint64_t started_ms,
                                             std::optional<int> exit_code, bool stopped,
                                             std::span<const std::string> output);

// The newest "*.txt" of the instance's crash-reports folder, of any age.
std::optional<fs::path> latest_crash_report(const fs::path& instance_dir);

// True when `path`, all links resolved, is a regular file of the instance's
// own kinds of crash file: crash-reports/*.txt, or hs_err_pid*.log in the
// instance folder. What a record names is checked with it before it is handed
// to the desktop's opener, which starts whatever the desktop ties to a file.
bool is_instance_crash_file(const fs::path& instance_dir, const fs::path& path);

}  // namespace corvanel
