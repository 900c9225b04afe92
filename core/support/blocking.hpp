// The pool for work that blocks: file and archive work, digests, process and
// system queries. The application's runtime installs its pool at start-up;
// without one (core tests, tools) a small pool of this module's own is used.
#pragma once

#include <exception>
#include <future>
#include <string>
#include <type_traits>
#include <utility>

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "core/support/error.hpp"

namespace corvanel {

// The current blocking pool.
asio::thread_pool& blocking_pool();

// Installs `pool` as the blocking pool (nullptr returns to the fallback).
void set_blocking_pool(asio::thread_pool* pool);

// True on a thread of the current blocking pool.
bool on_blocking_pool();

// The text of a job that broke down instead of returning.
Error job_breakdown(std::exception_ptr failure);

namespace detail {
template <class T>
struct is_result : std::false_type {};
template <class T>
struct is_result<tl::expected<T, Error>> : std::true_type {};

template <class F>
auto call_guarded(F& job) {
    using R = std::invoke_result_t<F&>;
    if constexpr (is_result<R>::value) {
        try {
            return job();
        } catch (...) {
            return R(tl::unexpected(job_breakdown(std::current_exception())));
        }
    } else if constexpr (std::is_void_v<R>) {
        try {
            job();
            return Status{};
        } catch (...) {
            return Status(tl::unexpected(job_breakdown(std::current_exception())));
        }
    } else {
        try {
            return Result<R>(job());
        } catch (...) {
            return Result<R>(tl::unexpected(job_breakdown(std::current_exception())));
        }
    }
}
}  // namespace detail

// Runs `job` on the blocking pool and waits for it. A job that returns a
// Result gives it back as it is; any other value comes back wrapped in a
// Result; a job that throws gives the breakdown as an error. On a thread of the
// blocking pool the job runs in place, so nested calls cannot starve the pool.
template <class F>
auto run_blocking(F&& job) {
    using Out = decltype(detail::call_guarded(job));
    if (on_blocking_pool()) return detail::call_guarded(job);
    std::promise<Out> done;
    auto answer = done.get_future();
    asio::post(blocking_pool(), [&job, &done] { done.set_value(detail::call_guarded(job)); });
    return answer.get();
}

}  // namespace corvanel
