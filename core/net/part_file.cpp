/*
 * Does one download attempt's disk work as jobs on the pool. write() and end() queue work under
 * lock_ and start drain() if no job is running; drain() passes the pieces one by one to
 * write_piece() and finishes with close_up(). The queue, its byte count and the flags are guarded
 * by lock_, while the descriptor, digest and error belong to the running job and need no lock. No
 * piece may follow end().
 */
#include "core/net/part_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <asio/post.hpp>

#include "core/net/download.hpp"
#include "core/support/files.hpp"

namespace corvanel {

namespace {

static_assert(PartFile::piece_size == PieceStock::largest, "a whole piece fits the stock's largest buffer");

std::atomic<std::uint64_t> part_sequence{0};

// Beside the target, and unique even for two downloads of one file at once:
// "." + name + "." + pid + "-" + counter + ".part".
fs::path part_path(const fs::path& dest) {
    // For a.jar in process 42 the first name is ".a.jar.42-0.part"; the shared folder keeps the
    // final rename within one file system.
    return dest.parent_path() / ("." + dest.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(part_sequence.fetch_add(1)) + ".part");
}

// Never through a link someone left at that name.
int open_part(const fs::path& temp) {
    return ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
}

}  // namespace

PartFile::PartFile(asio::thread_pool& pool, std::shared_ptr<PieceStock> stock, fs::path dest, ExpectedHash hash,
                   std::function<void()> resume)
    : pool_(pool),
      stock_(std::move(stock)),
      dest_(std::move(dest)),
      hash_(std::move(hash)),
      resume_(std::move(resume)),
      digest_(hash_.kind) {}

// A queued job holds a shared_ptr to this object, so none can be running here and fd_ is read
// without the lock.
PartFile::~PartFile() {
    // Only an attempt that never reached its end (the client shut down mid-way) gets here with a file open.
    if (fd_ >= 0) {
        ::close(fd_);
        std::error_code ignored;
        fs::remove(temp_, ignored);
    }
}

bool PartFile::pause_if_backlogged() {
    std::lock_guard guard(lock_);
    // Two full pieces, 512 KiB, already pause. The count is checked and the flag set under one
    // lock, so drain() cannot pass below the limit unnoticed in between.
    if (queued_bytes_ < backlog_limit) return false;
    paused_ = true;
    return true;
}

void PartFile::write(std::string piece) {
    if (piece.empty()) return;
    std::lock_guard guard(lock_);
    queued_bytes_ += piece.size();
    queue_.push_back(std::move(piece));
    schedule_locked();
}

std::size_t PartFile::waiting_bytes() {
    std::lock_guard guard(lock_);
    return queued_bytes_;
}

void PartFile::end(std::string last_piece, bool keep, Report report) {
    std::lock_guard guard(lock_);
    // Without `keep` the last piece is dropped, but pieces already queued are still written before
    // the ending is taken.
    if (keep && !last_piece.empty()) {
        queued_bytes_ += last_piece.size();
        queue_.push_back(std::move(last_piece));
    }
    ending_ = Ending{keep, std::move(report)};
    schedule_locked();
}

Result<std::uint64_t> PartFile::end_here(std::string only_piece, bool keep) {
    if (keep && !only_piece.empty()) write_piece(only_piece);
    stock_->give(std::move(only_piece));
    return close_up(keep);
}

// The caller holds lock_. Posting only when no job runs is what keeps the pieces in order.
void PartFile::schedule_locked() {
    if (running_) return;
    running_ = true;
    asio::post(pool_, [self = shared_from_this()] { self->drain(); });
}

void PartFile::drain() {
    for (;;) {
        std::string piece;
        std::optional<Ending> ending;
        {
            std::lock_guard guard(lock_);
            if (!queue_.empty()) {
                piece = std::move(queue_.front());
                queue_.erase(queue_.begin());
            } else if (ending_) {
                ending.swap(ending_);
            } else {
                // Cleared under the same lock that saw the queue empty, so a later write() posts a
                // new job and no piece is stranded.
                running_ = false;
                return;
            }
        }
        if (ending) {
            // The last job: nothing is queued after an ending, so `running_` stays set.
            auto outcome = close_up(ending->keep);
            ending->report(std::move(outcome));
            return;
        }
        write_piece(piece);
        bool resume = false;
        {
            std::lock_guard guard(lock_);
            // Counted down after the write, and also for pieces dropped after an error, so a
            // paused transfer still resumes. From 768 KiB the first piece leaves 512, still at the
            // limit; the second leaves 256 and resumes once.
            queued_bytes_ -= piece.size();
            if (paused_ && queued_bytes_ < backlog_limit) {
                paused_ = false;
                resume = true;
            }
        }
        stock_->give(std::move(piece));
        // Called without lock_, so the callback may call write() or pause_if_backlogged() without
        // a deadlock.
        if (resume && resume_) resume_();
    }
}

void PartFile::write_piece(const std::string& piece) {
    if (error_) return;
    if (fd_ < 0) {
        temp_ = part_path(dest_);
        fd_ = open_part(temp_);
        // Most files land in folders that exist already, so the folders are made only when the open says so.
        if (fd_ < 0 && errno == ENOENT && dest_.has_parent_path()) {
            if (auto made = create_dirs(dest_.parent_path()); !made) {
                error_ = std::move(made.error());
                broken_ = true;
                return;
            }
            fd_ = open_part(temp_);
        }
        if (fd_ < 0) {
            error_ = errno_error(errno);
            broken_ = true;
            return;
        }
    }
    if (auto written = write_all(fd_, piece); !written) {
        error_ = std::move(written.error());
        broken_ = true;
        return;
    }
    digest_.update(piece);
    written_ += piece.size();
}

Result<std::uint64_t> PartFile::close_up(bool keep) {
    // An empty body still makes a file.
    if (keep && fd_ < 0 && !error_) write_piece(std::string());
    if (fd_ >= 0) {
        // close() can report a late write error, so its result counts before the rename.
        if (::close(fd_) != 0 && !error_) error_ = errno_error(errno);
        fd_ = -1;
    }
    auto removed = [this](Error why) -> Result<std::uint64_t> {
        std::error_code ignored;
        if (!temp_.empty()) fs::remove(temp_, ignored);
        return fail(std::move(why));
    };
    if (error_) return removed(std::move(*error_));
    if (!keep) return removed(Error("discarded"));
    if (!digest_matches(hash_, digest_.finish_hex())) return removed(Error("hash mismatch"));
    std::error_code ec;
    fs::rename(temp_, dest_, ec);
    if (ec) return removed(system_error(ec));
    return written_;
}

}  // namespace corvanel
