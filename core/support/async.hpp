// Coroutines on Asio: `Async<T>` is what an asynchronous function returns and
// its caller `co_await`s. A coroutine resumes on the executor it was started
// on, so work that blocks hops to the blocking pool with `offload` and comes
// back; network waits hold no thread at all.
#pragma once

#include <exception>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include <asio/associated_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include "core/support/blocking.hpp"
#include "core/support/error.hpp"

namespace corvanel {

template <class T>
using Async = asio::awaitable<T>;

namespace detail {
template <class Out, class F>
Async<Out> run_guarded(F job) {
    co_return call_guarded(job);
}
}  // namespace detail

// Runs `job` on `pool` and resumes the caller on its own executor with the
// job's result (wrapped like run_blocking_on's). Already on that pool, the job
// runs in place.
template <class F>
auto offload(asio::thread_pool& pool, F job) -> Async<decltype(detail::call_guarded(job))> {
    using Out = decltype(detail::call_guarded(job));
    if (pool.get_executor().running_in_this_thread()) co_return detail::call_guarded(job);
    // Named, not a temporary inside the co_await: g++ 12 destroys such
    // temporaries twice.
    auto spawned = asio::co_spawn(pool, detail::run_guarded<Out>(std::move(job)), asio::use_awaitable);
    co_return co_await std::move(spawned);
}

// Runs a coroutine to its end on a private event loop and returns its value:
// for tests, tools and benchmarks, never for the application's threads.
template <class T>
T block_on(Async<T> work) {
    asio::io_context loop;
    auto answer = asio::co_spawn(loop, std::move(work), asio::use_future);
    loop.run();
    return answer.get();
}

// The completion handler of an operation that another thread finishes (the
// HTTP driver, a lock's release), taken from asio::async_initiate. Completing
// posts the handler to its own executor, so a coroutine resumes where it was
// started and the finishing thread never runs the caller's code. Until then
// the executor counts the operation as outstanding work: an event loop that
// waits on it keeps running.
template <class... Args>
class Completion {
public:
    Completion() = default;
    template <class Handler>
    explicit Completion(Handler handler) : impl_(std::make_unique<Of<Handler>>(std::move(handler))) {}

    explicit operator bool() const { return impl_ != nullptr; }

    // Posts the handler with `args`; a second call does nothing.
    void operator()(Args... args) {
        if (auto impl = std::move(impl_)) impl->post(std::move(args)...);
    }

private:
    struct Base {
        virtual ~Base() = default;
        virtual void post(Args... args) = 0;
    };
    template <class Handler>
    struct Of final : Base {
        explicit Of(Handler h) : handler(std::move(h)), work(asio::get_associated_executor(handler)) {}
        void post(Args... args) override {
            auto executor = work.get_executor();
            asio::post(executor, [handler = std::move(handler), ... args = std::move(args)]() mutable {
                std::move(handler)(std::move(args)...);
            });
            work.reset();
        }
        Handler handler;
        asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
    };
    std::unique_ptr<Base> impl_;
};

}  // namespace corvanel
