// The disk side of one download attempt. Bytes arrive on the HTTP driver's
// thread and are handed over in pieces; jobs on the blocking pool write them,
// one job at a time so in order, to a ".part" file beside the destination and
// hash them as they go, so the driver's thread only copies. At the end the
// digest is checked and the file renamed into place, or the file is removed.
// A body of one piece is handed over only at its end, so it costs one job.
// Memory per attempt is bounded: once the pieces waiting for the disk pass a
// limit the transfer pauses until they drain. Written pieces go back to the
// list's stock for the next transfers.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <asio/thread_pool.hpp>

#include "core/net/piece_stock.hpp"
#include "core/support/digest.hpp"
#include "core/support/error.hpp"

namespace corvanel {

class PartFile : public std::enable_shared_from_this<PartFile> {
public:
    // What one disk write takes; the driver's thread fills pieces this big. Each
    // piece of a streamed body is a hand-off to the pool, so pieces are large.
    static constexpr std::size_t piece_size = std::size_t{256} * 1024;
    // Bytes waiting for the disk before the transfer pauses.
    static constexpr std::size_t backlog_limit = 2 * piece_size;

    using Report = std::function<void(Result<std::uint64_t>)>;

    // `resume` runs (on a pool thread) when a paused transfer may go on.
    PartFile(asio::thread_pool& pool, std::shared_ptr<PieceStock> stock, std::filesystem::path dest, ExpectedHash hash,
             std::function<void()> resume = {});
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    // True when the waiting bytes are over the limit: the caller pauses its
    // transfer, and `resume` follows once they have drained below it.
    bool pause_if_backlogged();
    // Queues a piece for the disk.
    void write(std::string piece);
    // True once a write has failed; later pieces are dropped.
    bool broken() const { return broken_.load(); }
    // The bytes handed over and not yet written.
    std::size_t waiting_bytes();

    // Queues `last_piece` (when keeping) and ends the file in the same job:
    // `keep` checks the digest and renames the file over the destination (the
    // result is the file's length); otherwise, or when a write or a check
    // failed, the file is removed (the result is the disk's error, or
    // "discarded"). `report` runs once, on a pool thread.
    void end(std::string last_piece, bool keep, Report report);
    // The same for a file no piece was handed to, done on the calling thread (a
    // pool thread): many small files end in one job instead of one job each.
    Result<std::uint64_t> end_here(std::string only_piece, bool keep);

private:
    struct Ending {
        bool keep;
        Report report;
    };

    void schedule_locked();
    void drain();
    void write_piece(const std::string& piece);
    Result<std::uint64_t> close_up(bool keep);

    asio::thread_pool& pool_;
    const std::shared_ptr<PieceStock> stock_;
    const std::filesystem::path dest_;
    const ExpectedHash hash_;
    const std::function<void()> resume_;

    std::mutex lock_;
    // A few pieces at most (the backlog's limit), and most files never queue
    // more than one: a vector, which unlike a deque allocates nothing until used.
    std::vector<std::string> queue_;
    std::size_t queued_bytes_ = 0;
    bool running_ = false;  // a job is on the pool
    bool paused_ = false;
    std::optional<Ending> ending_;
    std::atomic<bool> broken_{false};

    // The running job's alone.
    int fd_ = -1;
    std::filesystem::path temp_;
    Digest digest_;
    std::uint64_t written_ = 0;
    std::optional<Error> error_;
};

}  // namespace corvanel
