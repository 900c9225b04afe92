// The engine: one thread (the caller's) drives every transfer of a list on
// libcurl's multi interface; the checks of files on disk, the digests and the
// writes run on the blocking pool and report back through a queue that wakes
// the driver.
#include "core/net/download.hpp"

#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>

#include "core/support/blocking.hpp"
#include "core/support/files.hpp"

namespace corvanel {

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::int64_t> retry_step_ms{400};

constexpr int attempts_per_item = 3;

size_t append_body(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The checks of a finished transfer, before anything is hashed or written.
Status check_response(const DownloadItem& item, long status, std::string_view body) {
    if (status >= 400 && status <= 599) return fail(http_status_text(status));
    if (item.size && body.size() != *item.size)
        return fail("size mismatch: got " + std::to_string(body.size()) + " bytes, expected " +
                    std::to_string(*item.size));
    return {};
}

// Digest, then the write: a destination is never replaced by a file that failed a check.
Result<std::uint64_t> store_body(const DownloadItem& item, std::string_view body) {
    if (!hash_matches(item.hash, body)) return fail("hash mismatch");
    TRY(write_file_atomic(item.dest, body, {.mode = std::nullopt, .fsync = false, .create_parents = true}));
    return static_cast<std::uint64_t>(body.size());
}

Error breakdown(const std::exception_ptr& failure) { return job_breakdown(failure); }

enum class ItemState { checking, transferring, storing, waiting };

struct Slot {
    std::size_t index = 0;
    DownloadItem item;
    ItemState state = ItemState::checking;
    int attempt = 0;
    std::optional<Error> last_error;
    Clock::time_point retry_at;
    CURL* easy = nullptr;
    std::string body;
    char error_text[CURL_ERROR_SIZE] = {};
};

// What a blocking job sends back to the driver.
struct JobEnd {
    enum class Kind { checked, stored };
    JobEnd(Slot* s, Kind k) : slot(s), kind(k) {}
    Slot* slot;
    Kind kind;
    bool current = false;
    Result<std::uint64_t> stored = 0;
    std::optional<Error> breakdown;
};

// One item's end: skipped (nullopt bytes), written (bytes), or failed.
struct ItemEnd {
    Result<std::optional<std::uint64_t>> outcome;
};

class Engine {
public:
    Engine(const HttpClient& client, TaskProgress& progress) : client_(client), progress_(progress) {
        multi_ = curl_multi_init();
    }
    ~Engine() {
        for (auto& slot : slots_)
            if (slot && slot->easy) {
                curl_multi_remove_handle(multi_, slot->easy);
                curl_easy_cleanup(slot->easy);
            }
        if (multi_) curl_multi_cleanup(multi_);
    }

    Result<DownloadSummary> run(std::vector<DownloadItem> items, std::size_t limit) {
        if (!multi_) return fail("cannot start HTTP transfers");
        std::size_t count = items.size();
        slots_.resize(count);
        std::size_t next = 0;
        std::size_t in_flight = 0;
        while (ends_.size() < count) {
            while (in_flight < limit && next < count) {
                start_item(next, std::move(items[next]));
                ++next;
                ++in_flight;
            }
            std::size_t ended_before = ends_.size();
            drain_jobs();
            start_due_retries();
            pump_transfers();
            in_flight -= ends_.size() - ended_before;
            if (ends_.size() < count && !(in_flight < limit && next < count)) wait();
        }
        return summarise();
    }

private:
    void start_item(std::size_t index, DownloadItem item) {
        auto slot = std::make_unique<Slot>();
        slot->index = index;
        slot->item = std::move(item);
        Slot* raw = slot.get();
        slots_[index] = std::move(slot);
        active_.push_back(raw);
        post_job([raw, check = raw->item]() {
            JobEnd end(raw, JobEnd::Kind::checked);
            try {
                end.current = file_is_current(check);
            } catch (...) {
                end.breakdown = breakdown(std::current_exception());
            }
            return end;
        });
    }

    template <class Job>
    void post_job(Job job) {
        asio::post(blocking_pool(), [this, job = std::move(job)]() mutable {
            JobEnd end = job();
            // Under the lock, so the driver cannot finish and free the multi handle
            // between the push and the wake-up.
            std::lock_guard guard(jobs_lock_);
            jobs_done_.push_back(std::move(end));
            curl_multi_wakeup(multi_);
        });
    }

    void drain_jobs() {
        std::deque<JobEnd> done;
        {
            std::lock_guard guard(jobs_lock_);
            done.swap(jobs_done_);
        }
        for (auto& end : done) {
            Slot& slot = *end.slot;
            if (end.kind == JobEnd::Kind::checked) {
                // A check that broke down fails the item at once, without an attempt.
                if (end.breakdown)
                    finish(slot, tl::unexpected(std::move(*end.breakdown)));
                else if (end.current)
                    finish(slot, std::optional<std::uint64_t>());
                else
                    start_attempt(slot);
            } else if (end.breakdown) {
                attempt_failed(slot, std::move(*end.breakdown));
            } else if (!end.stored) {
                attempt_failed(slot, std::move(end.stored.error()));
            } else {
                finish(slot, std::optional<std::uint64_t>(*end.stored));
            }
        }
    }

    void start_attempt(Slot& slot) {
        ++slot.attempt;
        slot.state = ItemState::transferring;
        slot.body.clear();
        if (slot.item.size && *slot.item.size <= (64u << 20)) slot.body.reserve(*slot.item.size);
        slot.error_text[0] = '\0';
        if (!slot.easy)
            slot.easy = curl_easy_init();
        else
            curl_easy_reset(slot.easy);
        if (!slot.easy) return attempt_failed(slot, Error("cannot start an HTTP request"));
        client_.configure(slot.easy);
        curl_easy_setopt(slot.easy, CURLOPT_URL, slot.item.url.c_str());
        curl_easy_setopt(slot.easy, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(slot.easy, CURLOPT_WRITEFUNCTION, &append_body);
        curl_easy_setopt(slot.easy, CURLOPT_WRITEDATA, &slot.body);
        curl_easy_setopt(slot.easy, CURLOPT_ERRORBUFFER, slot.error_text);
        curl_easy_setopt(slot.easy, CURLOPT_PRIVATE, &slot);
        if (curl_multi_add_handle(multi_, slot.easy) != CURLM_OK)
            attempt_failed(slot, Error("cannot start an HTTP request"));
    }

    void pump_transfers() {
        int running = 0;
        curl_multi_perform(multi_, &running);
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            CURLcode code = message->data.result;
            Slot* slot = nullptr;
            curl_easy_getinfo(easy, CURLINFO_PRIVATE, &slot);
            curl_multi_remove_handle(multi_, easy);
            if (slot) transfer_done(*slot, code);
        }
    }

    void transfer_done(Slot& slot, CURLcode code) {
        if (code != CURLE_OK) {
            std::string why = slot.error_text[0] ? slot.error_text : curl_easy_strerror(code);
            return attempt_failed(slot, Error(why));
        }
        long status = 0;
        curl_easy_getinfo(slot.easy, CURLINFO_RESPONSE_CODE, &status);
        if (Status checked = check_response(slot.item, status, slot.body); !checked)
            return attempt_failed(slot, std::move(checked.error()));
        slot.state = ItemState::storing;
        // The job reads the body in place; the slot keeps it until the job reports back.
        Slot* raw = &slot;
        post_job([raw]() {
            JobEnd end(raw, JobEnd::Kind::stored);
            try {
                end.stored = store_body(raw->item, raw->body);
            } catch (...) {
                end.breakdown = breakdown(std::current_exception());
            }
            return end;
        });
    }

    void attempt_failed(Slot& slot, Error error) {
        slot.last_error = std::move(error);
        slot.body = std::string();
        slot.state = ItemState::waiting;
        slot.retry_at = Clock::now() + slot.attempt * download_retry_step();
    }

    void start_due_retries() {
        auto now = Clock::now();
        for (Slot* slot : std::vector<Slot*>(active_)) {
            if (slot->state != ItemState::waiting || slot->retry_at > now) continue;
            if (slot->attempt < attempts_per_item) {
                start_attempt(*slot);
            } else {
                // The wait after the last attempt comes before giving up.
                Error error = std::move(*slot->last_error);
                error.add_context("download failed: " + slot->item.url);
                finish(*slot, tl::unexpected(std::move(error)));
            }
        }
    }

    void finish(Slot& slot, Result<std::optional<std::uint64_t>> outcome) {
        if (outcome && *outcome) progress_.bytes += **outcome;
        progress_.done += 1;
        ends_.push_back(ItemEnd{std::move(outcome)});
        if (slot.easy) curl_easy_cleanup(slot.easy);
        std::erase(active_, &slot);
        slots_[slot.index].reset();
    }

    void wait() {
        int timeout_ms = 1000;
        auto now = Clock::now();
        for (Slot* slot : active_) {
            if (slot->state != ItemState::waiting) continue;
            auto due = std::chrono::ceil<std::chrono::milliseconds>(slot->retry_at - now).count();
            timeout_ms = std::clamp<int>(static_cast<int>(due), 0, timeout_ms);
        }
        {
            std::lock_guard guard(jobs_lock_);
            if (!jobs_done_.empty()) return;
        }
        curl_multi_poll(multi_, nullptr, 0, timeout_ms, nullptr);
    }

    Result<DownloadSummary> summarise() {
        DownloadSummary summary;
        for (auto& end : ends_) {
            if (!end.outcome) return tl::unexpected(std::move(end.outcome.error()));
            if (*end.outcome) {
                ++summary.downloaded;
                summary.bytes += **end.outcome;
            } else {
                ++summary.skipped;
            }
        }
        return summary;
    }

    const HttpClient& client_;
    TaskProgress& progress_;
    CURLM* multi_ = nullptr;
    std::vector<std::unique_ptr<Slot>> slots_;  // by list position, while the item is in flight
    std::vector<Slot*> active_;                 // the items in flight
    std::vector<ItemEnd> ends_;
    std::mutex jobs_lock_;
    std::deque<JobEnd> jobs_done_;
};

}  // namespace

void set_download_retry_step(std::chrono::milliseconds step) { retry_step_ms.store(step.count()); }

std::chrono::milliseconds download_retry_step() { return std::chrono::milliseconds(retry_step_ms.load()); }

Async<Result<DownloadSummary>> download_files(const HttpClient& client, std::vector<DownloadItem> items,
                                              TaskProgress& progress, std::size_t limit) {
    progress.total += items.size();
    if (items.empty()) co_return DownloadSummary{};
    auto engine_run = offload(blocking_pool(), [&client, &progress, &items, limit] {
        Engine engine(client, progress);
        return engine.run(std::move(items), std::max<std::size_t>(limit, 1));
    });
    co_return co_await std::move(engine_run);
}

Async<Result<DownloadSummary>> download_file(const HttpClient& client, std::vector<DownloadItem> items,
                                             std::size_t limit) {
    TaskProgress unseen;
    auto downloading = download_files(client, std::move(items), unseen, limit);
    co_return co_await std::move(downloading);
}

Result<std::uint64_t> download_attempt(const HttpClient& client, const DownloadItem& item) {
    HttpRequest request;
    request.url = item.url;
    auto response = TRY(client.send(request));
    TRY(check_response(item, response.status, response.body));
    return run_blocking([&] { return store_body(item, response.body); });
}

}  // namespace corvanel
