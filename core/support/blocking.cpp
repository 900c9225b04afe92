/*
 * Rethrows a job's captured exception to learn its type, keeping the what() text when there is
 * one.
 */
#include "core/support/blocking.hpp"

namespace corvanel {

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
