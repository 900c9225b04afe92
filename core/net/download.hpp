// The download engine: fetches lists of files several at a time, skips files
// already on disk in the expected form, streams every body to a temporary file
// while hashing it, checks it by size and digest, retries a failed file twice,
// renames a checked file into place, and counts files and bytes into the
// caller's TaskProgress.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/digest.hpp"
#include "core/support/error.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct DownloadItem {
    std::string url;
    fs::path dest;                      // missing folders above it are created
    std::optional<std::uint64_t> size;  // absent: the length is not checked
    ExpectedHash hash;
};

struct DownloadSummary {
    std::uint64_t downloaded = 0;
    std::uint64_t skipped = 0;
    std::uint64_t bytes = 0;
};

// The usual limits of items in flight.
inline constexpr std::size_t game_files_limit = 48;
inline constexpr std::size_t content_limit = 16;
inline constexpr std::size_t single_file_limit = 1;

// Fetches every item, at most `limit` at once (0 counts as 1), starting them in
// list order, on the client's driver; the checks of files on disk and the
// writes run on the client's blocking pool, and nothing holds a thread while it
// waits. Fewer start while the disk is behind (see may_start_transfer), so
// memory stays within the limit times a few pieces of PartFile::piece_size,
// whatever the files' sizes. Adds the list's length to `progress.total` first;
// as each item ends adds 1 to `done` and, for a written file, its length to
// `bytes`. A failed attempt is retried after the client's retry step times its
// number, three attempts in all. A failed item stops nothing; the result is the
// first failure in the order the items ended, else the summary. `client` and
// `progress` must outlive the wait.
Async<Result<DownloadSummary>> download_files(const HttpClient& client, std::vector<DownloadItem> items,
                                              TaskProgress& progress, std::size_t limit);

// Whether a list with `in_flight` transfers on the network may start one more:
// under its limit, and while the bytes received and not yet written stay under
// half a piece per place. A body waits for the disk without holding a place,
// so on a busy machine the number on the network falls until the disk catches up.
bool may_start_transfer(std::size_t in_flight, std::size_t limit, std::uint64_t waiting_for_disk);

// The same with a private progress record that nothing reads.
Async<Result<DownloadSummary>> download_file(const HttpClient& client, std::vector<DownloadItem> items,
                                             std::size_t limit = single_file_limit);

// True when the file at the item's `dest` needs no download. Reads the disk
// (in pieces: a large file is never whole in memory).
bool file_is_current(const DownloadItem& item);

}  // namespace corvanel
