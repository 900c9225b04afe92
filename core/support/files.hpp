// File helpers: whole-file reads, the one atomic writer, folder listings that
// fail rather than stop short, and folder-tree copies. All block; call them off
// the main thread.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/owned_fd.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// The whole file; errors read "read <path>: <why>".
Result<std::string> read_file(const fs::path& path);

// Opens a file for reading (links followed) when it is a regular file. It
// opens without blocking, so a pipe or device named like a file is refused,
// with "not a regular file", before it could hold a worker; a folder fails
// with "Is a directory", a path holding a NUL as not found. The system's text
// alone.
Result<OwnedFd> open_regular_file(const fs::path& path);

// A regular file (as open_regular_file takes it) read whole when it holds at
// most `limit` bytes, by its size and by what it yields when it grows
// meanwhile; none when it holds more. Errors read "read <path>: <why>".
Result<std::optional<std::string>> read_file(const fs::path& path, std::uint64_t limit);

// The one copy loop: every byte from `in` to `out` from their offsets, by the
// kernel where both lie on one file system (the bytes never pass through this
// process, and extents may be shared), through a buffer elsewhere. Adds what
// was copied to `copied`; the system's reason on failure.
Status copy_fd_contents(int in, int out, std::uint64_t& copied);

// Whether a folder, or a regular file, is at `path` (links followed); false
// when nothing is there or it cannot be looked at.
bool is_dir(const fs::path& path);
bool is_regular(const fs::path& path);

// Removes a file or a folder tree, for clean-ups after a failure that has its
// own error to report: what cannot be removed stays.
void remove_quietly(const fs::path& path);

// rename(2) that never replaces what is at `to` (EEXIST instead), also on a
// file system without RENAME_NOREPLACE. The system's text alone.
Status rename_no_replace(const fs::path& from, const fs::path& to);

// A stat's modification time in milliseconds since the epoch; 0 before it.
std::uint64_t mtime_ms_of(const struct stat& info);

// Creates the folder and its parents; the system's error unchanged.
Status create_dirs(const fs::path& path);

// The one write loop: every byte to `fd`, retrying short writes and EINTR, or the
// system's reason why not.
Status write_all(int fd, std::string_view bytes);

struct AtomicWriteOptions {
    // Exactly these permission bits, the temporary file's from its creation;
    // none: 0666 under the process's umask.
    std::optional<fs::perms> mode = {};
    // Flushes the file before the rename and the folder after it, for files
    // whose loss in a power cut would leave no working copy (the program itself).
    bool fsync = false;
    // Creates the target's missing folders first.
    bool create_parents = false;
};

// The temporary name beside `target`: "." + name + "." + pid + ".part".
fs::path replace_temp_path(const fs::path& target);

// Writes `bytes` to the temporary file and renames it over `target`, so the
// target is always wholly old or wholly new. A target without a file name fails
// with "no file name"; a failed write names the temporary file ("write <temp>:
// <why>"), a failed rename the target ("replace <target>: <why>"), and neither
// leaves the temporary file behind. Writers of one target inside this process
// take turns, since they share the temporary name.
Status write_file_atomic(const fs::path& target, std::string_view bytes, const AtomicWriteOptions& options = {});

// Removes from `dir` the temporaries of writes that a run of this program
// left when it stopped mid-write: regular files named as replace_temp_path
// names them, or as a download or a copy names its temporary
// (".<name>.<pid>-<n>.part", ".<name>.<pid>.<n>.part", and beside an
// archive's libzip's own file, that name + "." + six letters or digits),
// whose process is gone.
// Those of a running process (this one included) and every other name stay.
void remove_stale_replace_temps(const fs::path& dir);
// The same in `dir` and every folder below it, links not followed; there a
// folder copy's temporary folder (".<name>.<pid>.<n>.part") goes too.
void remove_stale_temps_below(const fs::path& dir);
// The temporaries of `target` alone, beside it: the regular files named
// "." + its name + "." and then "<pid>.part", "<pid>-<n>.part" or
// "<pid>.<n>.part", whose process is gone. For a file kept outside the data
// folder at a known place (the AppImage).
void remove_stale_temps_beside(const fs::path& target);

// A sweep of the data folder cannot find the temporaries written beside a
// file elsewhere (an export's, next to the file the player chose). So the
// target is recorded in this process's journal in the data folder before its
// temporary is made, and the record goes once the temporary is renamed or
// removed; a start after a kill finds the record. The journal is one file per
// process, "temporaries-<pid>.journal", its records the targets' paths, each
// ended by a NUL.
class TempJournalEntry {
public:
    TempJournalEntry() = default;
    // Records `target`. A journal that cannot be written leaves the entry
    // empty: the write goes on, and only a kill would leave its temporary.
    TempJournalEntry(const fs::path& data_dir, const fs::path& target);
    TempJournalEntry(TempJournalEntry&& other) noexcept;
    TempJournalEntry& operator=(TempJournalEntry&& other) noexcept;
    // Drops the record; the journal goes with its last one.
    ~TempJournalEntry();

    explicit operator bool() const { return !journal_.empty(); }

private:
    void drop();
    fs::path journal_;
    std::string record_;
};

// This process's journal in `data_dir`.
fs::path temp_journal_path(const fs::path& data_dir);

// For each journal in `data_dir` whose process is gone: removes the regular
// files beside each recorded target that carry that process's id in a copy's
// or an archive's temporary name (".<name>.<pid>.<n>.part", <name> the
// target's, and libzip's own ".<name>.<pid>.<n>.part.XXXXXX"), then the
// journal. Nothing else is touched.
void remove_journaled_temps(const fs::path& data_dir);

// Whether a process of this id runs (this one included, and one that this
// process may not signal).
bool process_alive(pid_t pid);
// The process id a name spells ("1234"): digits only, no leading zero.
std::optional<pid_t> pid_of_name(std::string_view digits);

// The folder's entries in the order the system lists them. Any error while
// listing fails the whole listing, so a copy never mistakes a half-read folder
// for a whole one.
Result<std::vector<fs::directory_entry>> list_dir(const fs::path& dir);

// Copies regular files (with their permission bits) and folders; links, pipes,
// sockets and devices are skipped. The first failure stops the copy.
Status copy_dir_recursive(const fs::path& source, const fs::path& destination);

}  // namespace corvanel
