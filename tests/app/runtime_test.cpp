#include "app/runtime.hpp"

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include "app/dispatch.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, RunBlockingReturnsTheJobsResultOnTheBlockingPool) {
    Runtime runtime(RuntimeOptions{2, 2});
    std::promise<Result<int>> answer;
    runtime.post([&] {
        answer.set_value(
            runtime.run_blocking([&] { return runtime.blocking().get_executor().running_in_this_thread() ? 7 : 0; }));
    });
    EXPECT_EQ(answer.get_future().get(), 7);
    auto failed = runtime.run_blocking([]() -> Result<int> { return fail("nope"); });
    EXPECT_EQ(failed.error().text(), "nope");
    auto broken = runtime.run_blocking([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(broken.error().text(), "blocking job panicked: boom");
    // Nested on a full pool: runs in place instead of waiting for a free thread.
    auto nested = runtime.run_blocking([&] { return *runtime.run_blocking([] { return 3; }) + 1; });
    EXPECT_EQ(nested, 4);
}

TEST(Runtime, TimersAndLockGrantsDoNotWaitForBusyWorkers) {
    Runtime runtime(RuntimeOptions{2, 2});
    std::promise<void> release_workers;
    auto released = release_workers.get_future().share();
    for (int i = 0; i < 2; ++i) runtime.post([released] { released.wait(); });

    std::promise<void> fired;
    auto start = std::chrono::steady_clock::now();
    runtime.after(30ms, [&] { fired.set_value(); });
    ASSERT_EQ(fired.get_future().wait_for(testing::hang_guard), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    AsyncMutex mutex;
    std::promise<AsyncMutex::Guard> first;
    mutex.lock_async(runtime, [&](AsyncMutex::Guard guard) { first.set_value(std::move(guard)); });
    auto held = first.get_future();
    ASSERT_EQ(held.wait_for(testing::hang_guard), std::future_status::ready);
    std::promise<void> second;
    mutex.lock_async(runtime, [&](AsyncMutex::Guard) { second.set_value(); });
    held.get().release();  // passes the lock on to the second waiter
    EXPECT_EQ(second.get_future().wait_for(testing::hang_guard), std::future_status::ready);
    release_workers.set_value();
}

// The manual clock: nothing is due until settle() runs the timers in the order
// of their time, each with what it starts, and it returns only at rest.
TEST(Runtime, SettleRunsTheManualTimersInOrderAndWaitsForJobsInFlight) {
    Runtime runtime(RuntimeOptions{.workers = 2, .blocking = 2, .manual_clock = true});
    std::mutex lock;
    std::vector<int> order;
    auto note = [&](int i) {
        std::lock_guard guard(lock);
        order.push_back(i);
    };
    runtime.after(200ms, [&] { note(3); });
    runtime.after(100ms, [&] {
        note(1);
        runtime.after(50ms, [&] { note(2); });
    });
    auto pause = [](Runtime& r, std::function<void(int)> note) -> Async<void> {
        co_await r.sleep(1000ms);
        co_await asio::post(r.blocking(), asio::use_awaitable);
        note(4);
    };
    asio::co_spawn(runtime.workers(), pause(runtime, note), [held = runtime.in_flight()](std::exception_ptr) {});
    // A job in flight that waits on something outside keeps the runtime from rest.
    auto outside = runtime.in_flight();
    EXPECT_FALSE(runtime.settle(100ms));
    outside.reset();
    ASSERT_TRUE(runtime.settle(testing::hang_guard));
    std::lock_guard guard(lock);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST(Runtime, ATimerThatAlwaysSetsTheNextNeverLetsTheRuntimeRest) {
    Runtime runtime(RuntimeOptions{.workers = 2, .blocking = 2, .manual_clock = true});
    std::atomic<int> passes{0};
    std::function<void()> again = [&] {
        ++passes;
        runtime.after(250ms, again);
    };
    runtime.after(250ms, again);
    EXPECT_FALSE(runtime.settle(300ms));
    EXPECT_GT(passes.load(), 1);
    runtime.stop();
}

Async<void> wait_turn(AsyncMutex& mutex, std::vector<int>& order, int i) {
    auto turn = co_await mutex.acquire();
    order.push_back(i);
}

// Holds the lock while three others ask for it; what they did meanwhile.
Async<std::vector<int>> take_turns(AsyncMutex& mutex, std::vector<int>& order) {
    auto first = co_await mutex.acquire();
    auto executor = co_await asio::this_coro::executor;
    for (int i = 0; i < 3; ++i) asio::co_spawn(executor, wait_turn(mutex, order, i), asio::detached);
    for (int i = 0; i < 3; ++i) co_await asio::post(executor, asio::use_awaitable);  // they start and wait
    auto seen = order;
    first.release();
    co_return seen;
}

TEST(AsyncMutex, AwaitedTurnsComeOneAtATimeInOrder) {
    AsyncMutex mutex;
    std::vector<int> order;
    auto seen_while_held = block_on(take_turns(mutex, order));
    EXPECT_TRUE(seen_while_held.empty());
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(mutex.is_locked());
}

// Counts the replies of calls made without waiting for them.
struct Replies {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<testing::Reply> got;

    ReplyFn collector() {
        return [this](Result<Json> reply) {
            std::lock_guard guard(lock);
            got.push_back(testing::text_reply(std::move(reply)));
            arrived.notify_all();
        };
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return got.size();
    }
    bool wait_for(std::size_t wanted, std::chrono::milliseconds timeout) {
        std::unique_lock guard(lock);
        return arrived.wait_for(guard, timeout, [&] { return got.size() >= wanted; });
    }
};

// A turn still queued at the exit would never come: dropped after the stop, it
// no longer counts on executors that go with the runtime, and the holder's
// release afterwards hands the lock to nobody.
TEST(AsyncMutex, WaitersDroppedAfterTheStopGoBeforeTheirRuntime) {
    auto runtime = std::make_unique<Runtime>(RuntimeOptions{1, 1});
    AsyncMutex lock;
    std::promise<AsyncMutex::Guard> first;
    lock.lock_async(*runtime, [&](AsyncMutex::Guard turn) { first.set_value(std::move(turn)); });
    AsyncMutex::Guard held = first.get_future().get();
    bool second_ran = false;
    lock.lock_async(*runtime, [&](AsyncMutex::Guard) { second_ran = true; });
    runtime->stop();
    lock.drop_waiters();
    runtime.reset();
    held.release();
    EXPECT_FALSE(second_ran);
    EXPECT_FALSE(lock.is_locked());
}

TEST(StalledNetwork, HundredsOfStalledRequestsHoldNoWorker) {
    std::promise<void> open_gate;
    auto gate = open_gate.get_future().share();
    // A thread for each request, so every connection is taken and its handshake
    // done while the test runs, however slowly a loaded machine lets it go.
    testing::TestServer server(testing::TestServer::Tls::on, 128);
    server.get("/updates/releases.json", [gate](const httplib::Request&, httplib::Response& response) {
        gate.wait();  // never answers while the test runs
        response.set_content(R"({"releases":[]})", "application/json");
    });
    testing::CommandHarness harness;  // four workers
    HttpClientOptions options;
    options.ca_file = testing::TestServer::ca_file();
    harness.app.http_client = *build_http_client(options);
    harness.app.settings.update_repo = server.url("/updates");

    Replies releases;
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(dispatch(harness.ctx(), "list_releases", Json::object(), releases.collector()));
    testing::wait_until([&] { return server.hits("/updates/releases.json") >= 5; }, 5ms);
    ASSERT_GE(server.hits("/updates/releases.json"), 5) << "more requests wait than there are workers";

    auto settings = harness.call("get_settings", Json::object());
    ASSERT_TRUE(settings) << settings.error();
    EXPECT_EQ((*settings)["update_repo"], server.url("/updates"));
    EXPECT_EQ(releases.count(), 0u);

    // Shutting the client down ends every request at once.
    harness.app.http_client->shut_down();
    ASSERT_TRUE(releases.wait_for(100, testing::hang_guard)) << releases.count() << " replies";
    for (const auto& reply : releases.got) {
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error(), "GET " + server.url("/updates/releases.json") + ": the request was cancelled");
    }
    open_gate.set_value();
}

}  // namespace
}  // namespace corvanel
