// Work that blocks (file and archive work, digests, process and system
// queries) runs on a blocking pool that the caller passes in: the runtime's in
// the application, a pool of their own in tools and tests.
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

// Runs `job` on `pool` and waits for it. A job that returns a
// Result gives it back as it is; any other value comes back wrapped in a
// Result; a job that throws gives the breakdown as an error. On a thread of the
// pool the job runs in place, so nested calls cannot starve the pool.
template <class F>
auto run_blocking_on(asio::thread_pool& pool, F&& job) {
    using Out = decltype(detail::call_guarded(job));
    if (pool.get_executor().running_in_this_thread()) return detail::call_guarded(job);
    std::promise<Out> done;
    auto answer = done.get_future();
    asio::post(pool, [&job, &done] { done.set_value(detail::call_guarded(job)); });
    return answer.get();
}

}  // namespace corvanel
