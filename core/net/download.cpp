// The engine: one operation on the client's driver runs every transfer of a
// list; the checks of files on disk and each attempt's part file run on the
// blocking pool and report back by posting to the driver. All of the engine's
// own state lives on the driver's thread, so it needs no lock.
#include "core/net/download.hpp"

#include <algorithm>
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

using ItemOutcome = Result<std::optional<std::uint64_t>>;  // skipped (nullopt), written (bytes), or failed

struct Slot {
    std::size_t index = 0;
    DownloadItem item;
    bool checked = false;  // the disk check has reported
    bool current = false;  // the file on disk needs no download
    std::optional<Error> check_failure;
    bool in_flight = false;  // started, holding one of the limit's places
    int attempt = 0;
    std::optional<Error> last_error;
    CURL* easy = nullptr;
    char error_text[CURL_ERROR_SIZE] = {};

    // The attempt under way.
    std::shared_ptr<PartFile> file;
    std::string filling;  // bytes not yet handed to the file
    std::uint64_t received = 0;
    bool transferring = false;
    bool status_read = false;
    bool error_status = false;  // the body is an error page, not the file
    std::optional<Error> failure;
    bool write_aborted = false;  // the transfer stopped because the disk failed
};

class Engine final : public CurlDriver::Operation, public std::enable_shared_from_this<Engine> {
public:
    Engine(const HttpClient& client, TaskProgress& progress, std::vector<DownloadItem> items, std::size_t limit)
        : client_(client),
          progress_(progress),
          driver_(client.driver()),
          pool_(client.blocking_pool()),
          retry_step_(client.options().download_retry_step),
          limit_(limit),
          slots_(items.size()) {
        for (std::size_t i = 0; i < items.size(); ++i) {
            slots_[i].index = i;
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
            if (slot.file) std::exchange(slot.file, nullptr)->end(false, [](Result<std::uint64_t>) {});
        completion(fail("the download was cancelled", ErrorKind::cancelled));
    }

private:
    // Checks run ahead of the starts (by up to the limit), so a free place goes
    // to an item whose disk check is already done; items still start in list
    // order, and at most `limit` of them are in flight at once.
    void pump() {
        for (;;) {
            while (next_check_ < slots_.size() && next_check_ < next_start_ + limit_) check_item(slots_[next_check_++]);
            if (next_start_ >= slots_.size() || !slots_[next_start_].checked) return;
            Slot& slot = slots_[next_start_];
            if (slot.check_failure || slot.current) {
                ++next_start_;
                // A check that broke down fails the item at once, without an attempt.
                bool ended = slot.check_failure ? finish(slot, tl::unexpected(std::move(*slot.check_failure)))
                                                : finish(slot, std::optional<std::uint64_t>());
                if (ended) return;
                continue;
            }
            if (in_flight_ >= limit_) return;
            ++next_start_;
            ++in_flight_;
            slot.in_flight = true;
            start_attempt(slot);
        }
    }

    // Back on the driver's thread, unless the engine has ended in the meantime.
    template <class F>
    void post_back(F job) {
        driver_->post([weak = weak_from_this(), job = std::move(job)]() mutable {
            if (auto self = weak.lock(); self && !self->over_) job(*self);
        });
    }

    void check_item(Slot& slot) {
        asio::post(pool_, [self = shared_from_this(), index = slot.index, item = slot.item] {
            bool current = false;
            std::optional<Error> breakdown;
            try {
                current = file_is_current(item);
            } catch (...) {
                breakdown = job_breakdown(std::current_exception());
            }
            self->post_back([index, current, breakdown](Engine& engine) mutable {
                Slot& slot = engine.slots_[index];
                slot.checked = true;
                slot.current = current;
                slot.check_failure = std::move(breakdown);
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
        slot.error_text[0] = '\0';
        int attempt = slot.attempt;
        auto resume = [weak = weak_from_this(), driver = driver_, index = slot.index, attempt] {
            driver->post([weak, index, attempt] {
                auto self = weak.lock();
                if (!self || self->over_) return;
                Slot& slot = self->slots_[index];
                if (slot.attempt == attempt && slot.transferring) curl_easy_pause(slot.easy, CURLPAUSE_CONT);
            });
        };
        slot.file = std::make_shared<PartFile>(pool_, slot.item.dest, slot.item.hash, std::move(resume));
        if (slot.item.size && *slot.item.size < PartFile::piece_size) {
            slot.filling = std::string();
            slot.filling.reserve(*slot.item.size);  // a small file takes one write
        } else {
            slot.filling = slot.file->spare_piece();
        }

        if (!slot.easy)
            slot.easy = curl_easy_init();
        else
            curl_easy_reset(slot.easy);
        if (!slot.easy) {
            slot.failure = Error("cannot start an HTTP request");
            return end_attempt(slot);
        }
        client_.configure(slot.easy);
        curl_easy_setopt(slot.easy, CURLOPT_URL, slot.item.url.c_str());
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
        if (slot.file->broken()) return 0;  // stops the transfer; the disk's error is reported
        if (slot.file->pause_if_backlogged()) return CURL_WRITEFUNC_PAUSE;
        // Bytes past the expected length are counted for the message, never stored.
        std::uint64_t room = length;
        if (slot.item.size) room = *slot.item.size > slot.received ? *slot.item.size - slot.received : 0;
        std::size_t keep = static_cast<std::size_t>(std::min<std::uint64_t>(length, room));
        slot.received += length;
        while (keep > 0) {
            std::size_t take = std::min(keep, PartFile::piece_size - slot.filling.size());
            slot.filling.append(data, take);
            data += take;
            keep -= take;
            if (slot.filling.size() == PartFile::piece_size) {
                slot.file->write(std::move(slot.filling));
                slot.filling = slot.file->spare_piece();
            }
        }
        return length;
    }

    void transfer_done(Slot& slot, CURLcode code) {
        slot.transferring = false;
        client_.learn_protocol(slot.easy, slot.item.url);
        long status = 0;
        if (code == CURLE_OK) curl_easy_getinfo(slot.easy, CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK) {
            slot.failure = Error(slot.error_text[0] ? std::string(slot.error_text) : curl_easy_strerror(code));
            slot.write_aborted = code == CURLE_WRITE_ERROR;
        } else if (status >= 400 && status <= 599) {
            slot.failure = Error(http_status_text(status));
        } else if (slot.item.size && slot.received != *slot.item.size) {
            slot.failure = Error("size mismatch: got " + std::to_string(slot.received) + " bytes, expected " +
                                 std::to_string(*slot.item.size));
        }
        end_attempt(slot);
    }

    // The file is checked and renamed, or removed; the item goes on once the disk has reported.
    void end_attempt(Slot& slot) {
        if (!slot.failure) slot.file->write(std::move(slot.filling));
        slot.filling = std::string();
        auto file = std::exchange(slot.file, nullptr);
        file->end(!slot.failure, [self = shared_from_this(), index = slot.index](Result<std::uint64_t> stored) {
            self->post_back([index, stored = std::move(stored)](Engine& engine) mutable {
                engine.attempt_ended(engine.slots_[index], std::move(stored));
            });
        });
    }

    void attempt_ended(Slot& slot, Result<std::uint64_t> stored) {
        if (!slot.failure && stored) {
            if (!finish(slot, std::optional<std::uint64_t>(*stored))) pump();
            return;
        }
        // A transfer the disk stopped fails with the disk's error.
        Error error =
            slot.failure && !(slot.write_aborted && !stored) ? std::move(*slot.failure) : std::move(stored.error());
        slot.last_error = std::move(error);
        // The wait after the last attempt comes before giving up.
        driver_->after(slot.attempt * retry_step_, [this, &slot] {
            if (over_) return;
            if (slot.attempt < attempts_per_item) return start_attempt(slot);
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
        if (std::exchange(slot.in_flight, false)) --in_flight_;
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
    std::vector<Slot> slots_;  // by list position
    std::size_t next_check_ = 0;
    std::size_t next_start_ = 0;
    std::size_t in_flight_ = 0;
    std::vector<ItemOutcome> ends_;
    bool over_ = false;  // completed or abandoned: late reports are dropped
};

template <class Token>
auto run_engine(std::shared_ptr<CurlDriver> driver, std::shared_ptr<Engine> engine, Token&& token) {
    return asio::async_initiate<Token, void(Result<DownloadSummary>)>(
        [](auto handler, std::shared_ptr<CurlDriver> driver, std::shared_ptr<Engine> engine) {
            engine->completion = Completion<Result<DownloadSummary>>(std::move(handler));
            driver->launch(std::move(engine));
        },
        token, std::move(driver), std::move(engine));
}

}  // namespace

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
