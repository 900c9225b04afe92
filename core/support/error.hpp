// Errors as values: a chain of messages, outermost context first. The text the
// interface shows is the chain joined by ": ".
#pragma once

#include <cerrno>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <tl/expected.hpp>

namespace corvanel {

// What a caller may need to tell apart, and what the page words for the
// player; the text stays the system's own, shown behind Details.
enum class ErrorKind {
    other,
    not_found,           // the thing asked for does not exist
    unknown_command,     // no command of that name
    cancelled,           // stopped on purpose, not a failure to show
    offline,             // no network, or the host could not be reached
    timed_out,           // the service took too long to answer
    service_failing,     // the service answered with a failure of its own (5xx)
    rate_limited,        // the service asks to wait (429); see wait_s
    refused,             // the service turned the request down; see said
    disk_full,           // no space left on the drive
    no_permission,       // the system did not allow the file operation
    game_files_damaged,  // installed game files are missing or changed: a repair installs them again
};

// A service that could not be asked or did not answer the request: no
// network, a timeout, a failure of its own, a rate limit.
constexpr bool is_service_unreachable(ErrorKind kind) {
    return kind == ErrorKind::offline || kind == ErrorKind::timed_out || kind == ErrorKind::service_failing ||
           kind == ErrorKind::rate_limited;
}

class Error {
public:
    explicit Error(std::string message, ErrorKind kind = ErrorKind::other) : kind_(kind) {
        chain_.push_back(std::move(message));
    }

    ErrorKind kind() const { return kind_; }
    Error& set_kind(ErrorKind kind) {
        kind_ = kind;
        return *this;
    }

    // Adds an outer link: "read /x" over "No such file or directory".
    Error& add_context(std::string message) {
        chain_.insert(chain_.begin(), std::move(message));
        return *this;
    }

    // The seconds a rate-limited service asked to wait, when it said.
    std::optional<std::uint32_t> wait_s() const { return wait_s_; }
    Error& set_wait_s(std::uint32_t seconds) {
        wait_s_ = seconds;
        return *this;
    }
    // What the service itself said when it turned the request down.
    const std::string& said() const { return said_; }
    Error& set_said(std::string text) {
        said_ = std::move(text);
        return *this;
    }

    const std::vector<std::string>& chain() const { return chain_; }
    const std::string& outermost() const { return chain_.front(); }
    const std::string& root_cause() const { return chain_.back(); }

    std::string text() const {
        std::string out;
        for (const auto& link : chain_) {
            if (!out.empty()) out += ": ";
            out += link;
        }
        return out;
    }

    friend bool operator==(const Error&, const Error&) = default;

private:
    std::vector<std::string> chain_;
    ErrorKind kind_ = ErrorKind::other;
    std::optional<std::uint32_t> wait_s_;
    std::string said_;
};

template <class T>
using Result = tl::expected<T, Error>;
using Status = Result<void>;

inline tl::unexpected<Error> fail(std::string message) { return tl::unexpected(Error(std::move(message))); }
inline tl::unexpected<Error> fail(Error error) { return tl::unexpected(std::move(error)); }
inline tl::unexpected<Error> fail(std::string message, ErrorKind kind) {
    return tl::unexpected(Error(std::move(message), kind));
}

// For map_error: `.map_error(context("parse " + path))`.
inline auto context(std::string message) {
    return [message = std::move(message)](Error e) { return std::move(e.add_context(message)); };
}

// The system's own text of an error code, without decoration; a full drive
// and a refused access carry their kinds.
inline Error system_error(std::error_code code) {
    ErrorKind kind = ErrorKind::other;
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        if (code.value() == ENOSPC || code.value() == EDQUOT) kind = ErrorKind::disk_full;
        if (code.value() == EACCES || code.value() == EPERM || code.value() == EROFS) kind = ErrorKind::no_permission;
    }
    return Error(code.message(), kind);
}
inline Error errno_error(int err) { return system_error(std::error_code(err, std::generic_category())); }

// "read <path>: <why>", the shape every file failure takes.
inline Error io_error(std::string_view verb, const std::filesystem::path& path, std::error_code code) {
    Error e = system_error(code);
    e.add_context(std::string(verb) + " " + path.string());
    return e;
}

// The one translation of a caught exception into text, for the edges where
// library or job code meets a Result path: "<headline>: <what()>", or the
// headline alone for an exception that is not a std::exception.
inline std::string describe_exception(std::string_view headline, const std::exception_ptr& failure) {
    try {
        if (failure) std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return std::string(headline) + ": " + e.what();
    } catch (...) {
    }
    return std::string(headline);
}

namespace detail {
template <class T>
T unwrap(tl::expected<T, Error>&& r) {
    return std::move(*r);
}
inline void unwrap(tl::expected<void, Error>&&) {}
}  // namespace detail

}  // namespace corvanel

// Unwraps a Result or returns its error from the enclosing function. A GNU
// statement expression; `__extension__` keeps -Wpedantic quiet about it.
#define TRY(expr)                                                                  \
    __extension__({                                                                \
        auto _try_result = (expr);                                                 \
        if (!_try_result) return ::tl::unexpected(std::move(_try_result).error()); \
        ::corvanel::detail::unwrap(std::move(_try_result));                        \
    })

// The same inside a coroutine. Never put a `co_await` inside it: g++ 12 fails
// on a co_await within a statement expression; use CO_TRY_AWAIT for that.
#define CO_TRY(expr)                                                                  \
    __extension__({                                                                   \
        auto _try_result = (expr);                                                    \
        if (!_try_result) co_return ::tl::unexpected(std::move(_try_result).error()); \
        ::corvanel::detail::unwrap(std::move(_try_result));                           \
    })

#define CORVANEL_CONCAT_(a, b) a##b
#define CORVANEL_CONCAT(a, b) CORVANEL_CONCAT_(a, b)

// Awaits a coroutine that returns a Result, then declares `decl` from its value
// or returns its error: `CO_TRY_AWAIT(auto body, http_get_bytes(client, url));`.
// The awaitable is named before the co_await: g++ 12 destroys temporaries
// (lambdas, strings) of a co_await's own expression twice.
#define CO_TRY_AWAIT(decl, expr)                                                                            \
    auto CORVANEL_CONCAT(_operation_, __LINE__) = (expr);                                                   \
    auto CORVANEL_CONCAT(_awaited_, __LINE__) = co_await std::move(CORVANEL_CONCAT(_operation_, __LINE__)); \
    if (!CORVANEL_CONCAT(_awaited_, __LINE__))                                                              \
        co_return ::tl::unexpected(std::move(CORVANEL_CONCAT(_awaited_, __LINE__)).error());                \
    decl = std::move(*CORVANEL_CONCAT(_awaited_, __LINE__))

// The same for a coroutine that returns a Status.
#define CO_CHECK_AWAIT(expr)                                                                                    \
    auto CORVANEL_CONCAT(_operation_, __LINE__) = (expr);                                                       \
    if (auto CORVANEL_CONCAT(_awaited_, __LINE__) = co_await std::move(CORVANEL_CONCAT(_operation_, __LINE__)); \
        !CORVANEL_CONCAT(_awaited_, __LINE__))                                                                  \
    co_return ::tl::unexpected(std::move(CORVANEL_CONCAT(_awaited_, __LINE__)).error())
