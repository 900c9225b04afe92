// The engine: one operation on the client's driver runs every transfer of a
// list; the checks of files on disk and each attempt's part file run on the
// blocking pool and report back by posting to the driver. Checks, and the ends
// of bodies of one piece, go to the pool several to a job. All of the engine's
// own state lives on the driver's thread, so it needs no lock. The driver's
// thread only copies a body into pieces: every piece is hashed on the pool as
// it is written, so the one thread that reads every transfer is never the one
// hashing (a body of one piece costs one job). A transfer's place goes to the
// next item when its body is in, while the bytes waiting for the disk keep
// within a budget.
#include "core/net/download.hpp"

#include <algorithm>
#include <deque>
#include <exception>
#include <memory>

#include <asio/async_result.hpp>
#include <asio/post.hpp>

#include "core/net/curl_driver.hpp"
#include "core/net/part_file.hpp"
#include "core/support/blocking.hpp"
#include "core/support/files.hpp"

namespace corvanel {

namespace {

constexpr int attempts_per_item = 3;
// Files checked, or small files ended, by one job on the pool: each job and its
// report cost two thread hand-offs, which for small files cost more than the work.
constexpr std::size_t checks_per_job = 8;
constexpr std::size_t ends_per_job = 8;

// Bytes of a list waiting for the disk at which no transfer starts: half a piece per place.
std::uint64_t disk_budget(std::size_t limit) { return std::max<std::size_t>(limit, 2) * PartFile::piece_size / 2; }

using ItemOutcome = Result<std::optional<std::uint64_t>>;  // skipped (nullopt), written (bytes), or failed

class Engine;

struct Slot {
    Engine* engine = nullptr;
    std::size_t index = 0;
    DownloadItem item;
    bool checked = false;  // the disk check has reported
    bool current = false;  // the file on disk needs no download
    std::optional<Error> check_failure;
    bool in_flight = false;  // on the network, holding one of the limit's places
    int attempt = 0;
    std::optional<Error> last_error;
    CURL* easy = nullptr;
    char error_text[CURL_ERROR_SIZE] = {};

    // The attempt under way.
    std::shared_ptr<PartFile> file;  // made when a second piece begins
    std::string filling;             // bytes not yet handed to the file
    std::uint64_t received = 0;
    std::uint64_t waiting_at_end = 0;  // bytes the ended attempt left for the disk
    bool transferring = false;
    bool status_read = false;
    bool error_status = false;  // the body is an error page, not the file
    std::optional<Error> failure;
    bool write_aborted = false;  // the transfer stopped because the disk failed
    bool overran = false;        // more bytes came than the item's size
};

Error size_mismatch(std::uint64_t received, std::uint64_t expected) {
    return Error("size mismatch: got " + std::to_string(received) + " bytes, expected " + std::to_string(expected));
}

class Engine final : public CurlDriver::Operation, public std::enable_shared_from_this<Engine> {
public:
    Engine(const HttpClient& client, TaskProgress& progress, std::vector<DownloadItem> items, std::size_t limit)
        : client_(client),
          progress_(progress),
          driver_(client.driver()),
          pool_(client.blocking_pool()),
          retry_step_(client.options().download_retry_step),
          limit_(limit),
          stock_(std::make_shared<PieceStock>(limit)),
          slots_(items.size()) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            slots_[i].index = i;
            slots_[i].engine = this;
            slots_[i].item = std::move(items[i]);
        }
    }
    ~Engine() override {
        for (auto& slot : slots_)
            if (slot.easy) curl_easy_cleanup(slot.easy);
    }

    Completion<Result<DownloadSummary>> completion;

    void begin(CurlDriver&) override { pump(); }

    void abandon() override {
        over_ = true;
        // The driver has taken every transfer out already; what reached the disk goes.
        for (auto& slot : slots_)
            if (slot.file) std::exchange(slot.file, nullptr)->end({}, false, [](const Result<std::uint64_t>&) {});
        completion(fail("the download was cancelled", ErrorKind::cancelled));
    }

private:
    // Checks run ahead of the starts (by up to the limit, in runs), so a free place goes
    // to an item whose disk check is already done; items still start in list
    // order (a retry before the next item), and at most `limit` of them are in
    // flight at once, fewer while the disk is behind. Never reentered: a start
    // that fails at once comes back here, and the loop sees its place free.
    void pump() {
        if (pumping_) return;
        pumping_ = true;
        bool ended = pump_loop();
        if (!ended) pumping_ = false;
    }

    // True when the engine has ended (and may be freed).
    bool pump_loop() {
        for (;;) {
            queue_checks();
            if (!retries_.empty() && may_start_transfer(in_flight_, limit_, waiting_for_disk())) {
                Slot& slot = slots_[retries_.front()];
                retries_.pop_front();
                take_place(slot);
                start_attempt(slot);
                continue;
            }
            if (next_start_ >= slots_.size() || !slots_[next_start_].checked) return false;
            Slot& slot = slots_[next_start_];
            if (slot.check_failure || slot.current) {
                ++next_start_;
                // A check that broke down fails the item at once, without an attempt.
                bool ended = slot.check_failure ? finish(slot, tl::unexpected(std::move(*slot.check_failure)))
                                                : finish(slot, std::optional<std::uint64_t>());
                if (ended) return true;
                continue;
            }
            if (!retries_.empty() || !may_start_transfer(in_flight_, limit_, waiting_for_disk())) return false;
            ++next_start_;
            take_place(slot);
            start_attempt(slot);
        }
    }

    void take_place(Slot& slot) {
        ++in_flight_;
        slot.in_flight = true;
        on_network_.push_back(slot.index);
    }

    void leave_place(Slot& slot) {
        if (!std::exchange(slot.in_flight, false)) return;
        --in_flight_;
        std::erase(on_network_, slot.index);
    }

    // The bytes of this list that wait for the disk: pieces of transfers on
    // the network, and what ended attempts left.
    std::uint64_t waiting_for_disk() {
        std::uint64_t waiting = waiting_after_ends_;
        for (std::size_t index : on_network_)
            if (auto& file = slots_[index].file) waiting += file->waiting_bytes();
        return waiting;
    }

    // Back on the driver's thread, unless the engine has ended in the meantime.
    template <class F>
    void post_back(F job) {
        driver_->post([weak = weak_from_this(), job = std::move(job)]() mutable {
            if (auto self = weak.lock(); self && !self->over_) job(*self);
        });
    }

    // A run is sent once there is room for a whole one (or for the rest of the
    // list), so the checks go in runs rather than one by one as places free up.
    // The next item to start always has room, so starts never wait on this.
    void queue_checks() {
        const std::size_t run = std::min(checks_per_job, limit_);
        while (next_check_ < slots_.size()) {
            std::size_t room = next_start_ + limit_ > next_check_ ? next_start_ + limit_ - next_check_ : 0;
            std::size_t wanted = std::min(run, slots_.size() - next_check_);
            if (room < wanted) return;
            check_items(next_check_, next_check_ + wanted);
            next_check_ += wanted;
        }
    }

    struct CheckOutcome {
        bool current = false;
        std::optional<Error> breakdown;
    };

    // The items are read in place: no slot's item changes once the engine is made.
    void check_items(std::size_t first, std::size_t end) {
        asio::post(pool_, [self = shared_from_this(), first, end] {
            std::vector<CheckOutcome> outcomes(end - first);
            for (std::size_t index = first; index < end; ++index) {
                CheckOutcome& outcome = outcomes[index - first];
                try {
                    outcome.current = file_is_current(self->slots_[index].item);
                } catch (...) {
                    outcome.breakdown = job_breakdown(std::current_exception());
                }
            }
            self->post_back([first, outcomes = std::move(outcomes)](Engine& engine) mutable {
                for (std::size_t i = 0; i < outcomes.size(); ++i) {
                    Slot& slot = engine.slots_[first + i];
                    slot.checked = true;
                    slot.current = outcomes[i].current;
                    slot.check_failure = std::move(outcomes[i].breakdown);
                }
                engine.pump();
            });
        });
    }

    void start_attempt(Slot& slot) {
        ++slot.attempt;
        slot.received = 0;
        slot.status_read = false;
        slot.error_status = false;
        slot.failure.reset();
        slot.write_aborted = false;
        slot.overran = false;
        slot.error_text[0] = '\0';
        // A small file takes one write.
        slot.filling = stock_->take(slot.item.size ? std::min<std::uint64_t>(*slot.item.size, PartFile::piece_size)
                                                   : PartFile::piece_size);

        slot.easy = curl_easy_init();
        if (!slot.easy) {
            slot.failure = Error("cannot start an HTTP request");
            return end_attempt(slot);
        }
        client_.configure(slot.easy, slot.item.url);
        curl_easy_setopt(slot.easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(slot.easy, CURLOPT_WRITEFUNCTION, &on_body);
        curl_easy_setopt(slot.easy, CURLOPT_WRITEDATA, &slot);
        curl_easy_setopt(slot.easy, CURLOPT_ERRORBUFFER, slot.error_text);
        // Wait for the host's shared HTTP/2 connection rather than open one per file.
        client_.share_connection(slot.easy, slot.item.url);
        slot.transferring = true;
        driver_->add(slot.easy, [this, &slot](CURLcode code) { transfer_done(slot, code); });
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user) {
        Slot& slot = *static_cast<Slot*>(user);
        std::size_t length = size * count;
        if (!slot.status_read) {
            long status = 0;
            curl_easy_getinfo(slot.easy, CURLINFO_RESPONSE_CODE, &status);
            slot.error_status = status >= 400 && status <= 599;
            slot.status_read = true;
        }
        if (slot.error_status) return length;
        if (slot.file) {
            if (slot.file->broken()) return 0;  // stops the transfer; the disk's error is reported
            if (slot.file->pause_if_backlogged()) return CURL_WRITEFUNC_PAUSE;
        }
        // Bytes past the expected length are counted for the message, never
        // stored, and end the transfer at once: such a body may never end.
        std::uint64_t room = length;
        if (slot.item.size) room = *slot.item.size > slot.received ? *slot.item.size - slot.received : 0;
        std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(length, room));
        slot.received += length;
        if (keep < length) {
            slot.overran = true;
            return CURL_WRITEFUNC_ERROR;
        }
        while (keep > 0) {
            // A full piece goes to the disk only once more follows, so a body of one piece waits for its end.
            if (slot.filling.size() == PartFile::piece_size) hand_over(slot);
            std::size_t take = std::min(keep, PartFile::piece_size - slot.filling.size());
            slot.filling.append(data, take);
            data += take;
            keep -= take;
        }
        return length;
    }

    static void hand_over(Slot& slot) {
        if (!slot.file) slot.file = make_part_file(slot);
        slot.file->write(std::move(slot.filling));
        slot.filling = slot.engine->stock_->take(PartFile::piece_size);
    }

    // `resume` is for a streamed body: a paused transfer goes on, and a start
    // held for the disk may follow.
    static std::shared_ptr<PartFile> make_part_file(Slot& slot) {
        Engine& engine = *slot.engine;
        auto resume = [weak = engine.weak_from_this(), driver = engine.driver_, index = slot.index,
                       attempt = slot.attempt] {
            driver->post([weak, index, attempt] {
                auto self = weak.lock();
                if (!self || self->over_) return;
                Slot& slot = self->slots_[index];
                if (slot.attempt == attempt && slot.transferring) curl_easy_pause(slot.easy, CURLPAUSE_CONT);
                self->pump();
            });
        };
        return std::make_shared<PartFile>(engine.pool_, engine.stock_, slot.item.dest, slot.item.hash,
                                          std::move(resume));
    }

    void transfer_done(Slot& slot, CURLcode code) {
        slot.transferring = false;
        client_.learn_protocol(slot.easy, slot.item.url);
        long status = 0;
        if (code == CURLE_OK) curl_easy_getinfo(slot.easy, CURLINFO_RESPONSE_CODE, &status);
        if (slot.overran) {
            slot.failure = size_mismatch(slot.received, *slot.item.size);
        } else if (code != CURLE_OK) {
            slot.failure = http_transport_error(code, slot.error_text);
            slot.write_aborted = code == CURLE_WRITE_ERROR;
        } else if (status >= 400 && status <= 599) {
            slot.failure = http_status_error(status);
        } else if (slot.item.size && slot.received != *slot.item.size) {
            slot.failure = size_mismatch(slot.received, *slot.item.size);
        }
        end_attempt(slot);
        pump();  // the place is free; the engine may end here
    }

    // The file is checked and renamed, or removed; the item goes on once the
    // disk has reported. The place on the network is free at once. A body that
    // never left its one piece joins the others that ended in this turn of the
    // driver, and they go to the disk together.
    void end_attempt(Slot& slot) {
        bool keep = !slot.failure;
        auto file = std::exchange(slot.file, nullptr);
        std::string last = std::exchange(slot.filling, std::string());
        slot.waiting_at_end = (file ? file->waiting_bytes() : 0) + (keep ? last.size() : 0);
        waiting_after_ends_ += slot.waiting_at_end;
        // A body waiting for the disk holds no handle (libcurl's buffers with it); a retry makes a new one.
        if (slot.easy) curl_easy_cleanup(std::exchange(slot.easy, nullptr));
        leave_place(slot);
        if (!file) return end_with_others(slot.index, std::move(last), keep);
        file->end(std::move(last), keep, [self = shared_from_this(), index = slot.index](Result<std::uint64_t> stored) {
            self->post_back([index, stored = std::move(stored)](Engine& engine) mutable {
                engine.attempt_ended(engine.slots_[index], std::move(stored));
            });
        });
    }

    struct ShortEnd {
        std::size_t index;
        std::string body;
        bool keep;
    };

    // The first short end of a turn asks for the send, which runs once the
    // driver has handed out every transfer that ended in it.
    void end_with_others(std::size_t index, std::string body, bool keep) {
        if (short_ends_.empty()) post_back([](Engine& engine) { engine.send_short_ends(); });
        short_ends_.push_back({index, std::move(body), keep});
    }

    void send_short_ends() {
        auto ends = std::exchange(short_ends_, {});
        for (std::size_t first = 0; first < ends.size(); first += ends_per_job) {
            std::vector<ShortEnd> run;
            for (std::size_t i = first; i < std::min(ends.size(), first + ends_per_job); ++i)
                run.push_back(std::move(ends[i]));
            asio::post(pool_, [self = shared_from_this(), run = std::move(run)]() mutable {
                std::vector<Result<std::uint64_t>> stored;
                for (auto& end : run) {
                    // The item is read in place: no slot's item changes once the engine is made.
                    const DownloadItem& item = self->slots_[end.index].item;
                    PartFile file(self->pool_, self->stock_, item.dest, item.hash);
                    stored.push_back(file.end_here(std::move(end.body), end.keep));
                }
                self->post_back([run = std::move(run), stored = std::move(stored)](Engine& engine) mutable {
                    for (std::size_t i = 0; i < run.size() && !engine.over_; ++i)
                        engine.attempt_ended(engine.slots_[run[i].index], std::move(stored[i]));
                });
            });
        }
    }

    void attempt_ended(Slot& slot, Result<std::uint64_t> stored) {
        waiting_after_ends_ -= std::exchange(slot.waiting_at_end, 0);
        if (!slot.failure && stored) {
            if (!finish(slot, std::optional<std::uint64_t>(*stored))) pump();
            return;
        }
        // A transfer the disk stopped fails with the disk's error.
        Error error =
            slot.failure && !(slot.write_aborted && !stored) ? std::move(*slot.failure) : std::move(stored.error());
        slot.last_error = std::move(error);
        // The wait after the last attempt comes before giving up.
        retry_after_wait(slot);
        pump();  // a start held for the disk may go now; the engine may end here
    }

    void retry_after_wait(Slot& slot) {
        driver_->after(slot.attempt * retry_step_, [this, &slot] {
            if (over_) return;
            if (slot.attempt < attempts_per_item) {
                retries_.push_back(slot.index);
                return pump();
            }
            Error error = std::move(*slot.last_error);
            error.add_context("download failed: " + slot.item.url);
            if (!finish(slot, tl::unexpected(std::move(error)))) pump();
        });
    }

    // Counts the item's end; true when it was the last, and the engine (which
    // the driver may then have freed) must not be touched again.
    bool finish(Slot& slot, ItemOutcome outcome) {
        if (outcome && *outcome) progress_.bytes += **outcome;
        progress_.done += 1;
        ends_.push_back(std::move(outcome));
        if (slot.easy) curl_easy_cleanup(std::exchange(slot.easy, nullptr));
        leave_place(slot);
        if (ends_.size() < slots_.size()) return false;
        over_ = true;
        completion(summarise());
        driver_->finished(*this);  // may free the engine: the last thing done here
        return true;
    }

    Result<DownloadSummary> summarise() {
        DownloadSummary summary;
        for (auto& end : ends_) {
            if (!end) return tl::unexpected(std::move(end.error()));
            if (*end) {
                ++summary.downloaded;
                summary.bytes += **end;
            } else {
                ++summary.skipped;
            }
        }
        return summary;
    }

    const HttpClient& client_;
    TaskProgress& progress_;
    std::shared_ptr<CurlDriver> driver_;
    asio::thread_pool& pool_;
    std::chrono::milliseconds retry_step_;
    std::size_t limit_;
    std::shared_ptr<PieceStock> stock_;  // shared with the part files, which may outlive the engine
    std::vector<Slot> slots_;            // by list position
    std::size_t next_check_ = 0;
    std::size_t next_start_ = 0;
    std::size_t in_flight_ = 0;
    std::vector<std::size_t> on_network_;  // the slots holding places
    std::deque<std::size_t> retries_;      // slots whose next attempt waits for a place
    std::uint64_t waiting_after_ends_ = 0;
    std::vector<ShortEnd> short_ends_;  // bodies of one piece that ended in this turn
    bool pumping_ = false;
    std::vector<ItemOutcome> ends_;
    bool over_ = false;  // completed or abandoned: late reports are dropped
};

template <class Token>
auto run_engine(std::shared_ptr<CurlDriver> driver, std::shared_ptr<Engine> engine, Token&& token) {
    return asio::async_initiate<Token, void(Result<DownloadSummary>)>(
        [](auto handler, const std::shared_ptr<CurlDriver>& driver, std::shared_ptr<Engine> engine) {
            engine->completion = Completion<Result<DownloadSummary>>(std::move(handler));
            driver->launch(std::move(engine));
        },
        token, std::move(driver), std::move(engine));
}

}  // namespace

bool may_start_transfer(std::size_t in_flight, std::size_t limit, std::uint64_t waiting_for_disk) {
    return in_flight < limit && waiting_for_disk < disk_budget(limit);
}

Async<Result<DownloadSummary>> download_files(const HttpClient& client, std::vector<DownloadItem> items,
                                              TaskProgress& progress, std::size_t limit) {
    progress.total += items.size();
    if (items.empty()) co_return DownloadSummary{};
    auto engine = std::make_shared<Engine>(client, progress, std::move(items), std::max<std::size_t>(limit, 1));
    auto running = run_engine(client.driver(), std::move(engine), asio::use_awaitable);
    co_return co_await std::move(running);
}

Async<Result<DownloadSummary>> download_file(const HttpClient& client, std::vector<DownloadItem> items,
                                             std::size_t limit) {
    TaskProgress unseen;
    auto downloading = download_files(client, std::move(items), unseen, limit);
    co_return co_await std::move(downloading);
}

}  // namespace corvanel
