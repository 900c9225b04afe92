#include "core/support/blocking.hpp"

#include <atomic>
#include <stdexcept>

namespace corvanel {

namespace {

std::atomic<asio::thread_pool*> installed_pool{nullptr};

asio::thread_pool& fallback_pool() {
    static asio::thread_pool pool(8);
    return pool;
}

}  // namespace

asio::thread_pool& blocking_pool() {
    if (auto* pool = installed_pool.load()) return *pool;
    return fallback_pool();
}

void set_blocking_pool(asio::thread_pool* pool) { installed_pool.store(pool); }

bool on_blocking_pool() { return blocking_pool().get_executor().running_in_this_thread(); }

Error job_breakdown(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return Error(std::string("blocking job panicked: ") + e.what());
    } catch (...) {
        return Error("blocking job panicked");
    }
}

}  // namespace corvanel
