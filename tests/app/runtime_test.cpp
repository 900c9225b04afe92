#include "app/runtime.hpp"

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace corvanel {
namespace {

using namespace std::chrono_literals;

TEST(Runtime, RunBlockingReturnsTheJobsResultOnTheBlockingPool) {
    Runtime runtime(RuntimeOptions{2, 2});
    std::promise<Result<int>> answer;
    runtime.post([&] { answer.set_value(runtime.run_blocking([] { return on_blocking_pool() ? 7 : 0; })); });
    EXPECT_EQ(answer.get_future().get(), 7);
    auto failed = runtime.run_blocking([]() -> Result<int> { return fail("nope"); });
    EXPECT_EQ(failed.error().text(), "nope");
    auto broken = runtime.run_blocking([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(broken.error().text(), "blocking job panicked: boom");
    // Nested on a full pool: runs in place instead of waiting for a free thread.
    auto nested = runtime.run_blocking([&] { return *runtime.run_blocking([] { return 3; }) + 1; });
    EXPECT_EQ(nested, 4);
}

TEST(Runtime, TimersFireAfterTheirDelay) {
    Runtime runtime(RuntimeOptions{2, 2});
    std::promise<void> fired;
    auto start = std::chrono::steady_clock::now();
    runtime.after(30ms, [&] { fired.set_value(); });
    ASSERT_EQ(fired.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(AsyncMutex, OneHolderAtATimeInOrder) {
    Runtime runtime(RuntimeOptions{4, 2});
    AsyncMutex mutex;
    auto first = mutex.lock();
    std::mutex order_lock;
    std::vector<int> order;
    std::promise<void> all_done;
    std::atomic<int> left{3};
    for (int i = 0; i < 3; ++i) {
        mutex.lock_async(runtime, [&, i](AsyncMutex::Guard guard) {
            {
                std::lock_guard g(order_lock);
                order.push_back(i);
            }
            std::this_thread::sleep_for(5ms);
            guard.release();
            if (--left == 0) all_done.set_value();
        });
    }
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(order.empty()) << "nobody runs while the lock is held";
    first.release();
    ASSERT_EQ(all_done.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(mutex.is_locked());
}

}  // namespace
}  // namespace corvanel
