// Coroutines on Asio: `Async<T>` is what an asynchronous function returns and
// its caller `co_await`s. A coroutine resumes on the executor it was started
// on, so work that blocks hops to the blocking pool with `offload` and comes
// back; network waits hold no thread at all.
#pragma once

#include <exception>
#include <future>
#include <type_traits>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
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

}  // namespace corvanel
