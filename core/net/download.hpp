// The download engine: fetches lists of files several at a time, skips files
// already on disk in the expected form, checks every body by size and digest,
// retries a failed file twice, writes through a temporary file and a rename,
// and counts files and bytes into the caller's TaskProgress.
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
#include "core/support/error.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

namespace fs = std::filesystem;

enum class HashKind { sha1, sha256, sha512, none };

// The expected digest as hexadecimal text (any letter case); `none` always matches.
struct ExpectedHash {
    HashKind kind = HashKind::none;
    std::string hex;

    static ExpectedHash sha1(std::string hex) { return {HashKind::sha1, std::move(hex)}; }
    static ExpectedHash sha256(std::string hex) { return {HashKind::sha256, std::move(hex)}; }
    static ExpectedHash sha512(std::string hex) { return {HashKind::sha512, std::move(hex)}; }
    static ExpectedHash none() { return {}; }
};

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
// list order. Adds the list's length to `progress.total` first; as each item
// ends adds 1 to `done` and, for a written file, its length to `bytes`. A
// failed item stops nothing; the result is the first failure in the order the
// items ended, else the summary. `progress` must outlive the wait.
Async<Result<DownloadSummary>> download_files(const HttpClient& client, std::vector<DownloadItem> items,
                                              TaskProgress& progress, std::size_t limit);

// The same with a private progress record that nothing reads.
Async<Result<DownloadSummary>> download_file(const HttpClient& client, std::vector<DownloadItem> items,
                                             std::size_t limit = single_file_limit);

// One attempt at one item, on the calling thread: GET, size and digest checks,
// then the write. Returns the body's length.
Result<std::uint64_t> download_attempt(const HttpClient& client, const DownloadItem& item);

// True when the file at the item's `dest` needs no download. Reads the disk.
bool file_is_current(const DownloadItem& item);

// True when the buffer's digest matches (letter case aside); `none` always.
bool hash_matches(const ExpectedHash& expected, std::string_view bytes);

// The lowercase hexadecimal digest of `bytes`; empty for `none`.
std::string digest_hex(HashKind kind, std::string_view bytes);

// The wait after a failed attempt is the attempt's number times this step
// (400 ms; tests shorten it).
void set_download_retry_step(std::chrono::milliseconds step);
std::chrono::milliseconds download_retry_step();

}  // namespace corvanel
