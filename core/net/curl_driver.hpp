// The one thread that runs every transfer of an HTTP client on libcurl's multi
// interface, so that no caller's thread waits on the network: requests and
// downloads hand their transfers over and hear, on this thread, when each one
// ends; their coroutines then resume on their own executors. Everything that
// runs here must be short and never block: disk work belongs on a blocking pool.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include <curl/curl.h>

namespace corvanel {

class CurlDriver {
public:
    // An asynchronous operation on the driver (one request, one list of
    // downloads). The driver holds it from `launch` until the operation calls
    // `finished`. At shutdown its transfers leave the multi handle (their ends
    // are not called) and `abandon` is called: the operation must then complete
    // its caller at once, with a cancellation.
    class Operation {
    public:
        virtual ~Operation() = default;
        virtual void begin(CurlDriver& driver) = 0;
        virtual void abandon() = 0;
    };

    using TransferEnd = std::function<void(CURLcode)>;
    using Clock = std::chrono::steady_clock;

    CurlDriver();  // starts the thread
    ~CurlDriver();
    CurlDriver(const CurlDriver&) = delete;
    CurlDriver& operator=(const CurlDriver&) = delete;

    // False when libcurl could not make the multi handle; nothing runs then.
    bool ready() const { return multi_ != nullptr; }

    // From any thread. `begin` runs on the driver's thread; after shutdown the
    // operation is abandoned on the calling thread instead.
    void launch(std::shared_ptr<Operation> operation);
    // From any thread: runs `job` on the driver's thread soon; dropped after shutdown.
    void post(std::function<void()> job);
    // Ends every operation (see Operation) and joins the thread. Never call it
    // from the driver's own thread.
    void shut_down();

    // On the driver's thread only.
    // Starts the transfer; `end` runs once it is over and the handle has left
    // the multi handle. A handle that cannot be added ends at once.
    void add(CURL* easy, TransferEnd end);
    // Runs `job` after `delay`.
    void after(Clock::duration delay, std::function<void()> job);
    // The operation has completed its caller; the driver lets go of it.
    void finished(Operation& operation);

    bool in_driver_thread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    void loop();
    void wake_locked();
    void run_due_timers();
    void collect_ended();
    int poll_timeout_ms() const;
    void end_everything();

    CURLM* multi_ = nullptr;
    std::thread thread_;

    // Shared with other threads; curl_multi_wakeup happens under the lock, so
    // the multi handle cannot be cleaned up between a push and its wake-up.
    std::mutex inbox_lock_;
    std::vector<std::shared_ptr<Operation>> launched_;
    std::vector<std::function<void()>> jobs_;
    bool stopping_ = false;

    // The driver's thread only.
    std::unordered_map<Operation*, std::shared_ptr<Operation>> operations_;
    std::unordered_map<CURL*, TransferEnd> transfers_;
    std::multimap<Clock::time_point, std::function<void()>> timers_;
};

}  // namespace corvanel
