// The loopback listener behind the sign-in redirect URI: it waits for the
// browser's request, checks the state, answers with a short page and hands
// back the authorization code.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/ip/tcp.hpp>

#include "core/support/async.hpp"
#include "core/support/error.hpp"

namespace corvanel {

// 127.0.0.1 on a port the system picks, and ::1 on the same port when the
// machine has it. Closed when dropped.
struct RedirectListener {
    asio::ip::tcp::acceptor v4;
    std::optional<asio::ip::tcp::acceptor> v6;
    std::uint16_t port = 0;
};

Result<RedirectListener> open_redirect_listener(const asio::any_io_executor& executor);

// "http://localhost:" + port.
std::string redirect_uri(const RedirectListener& listener);

struct RedirectWaitOptions {
    // A connection that has not sent its request head by then is dropped, so
    // an idle one cannot hold the listener.
    std::chrono::milliseconds head_timeout{10'000};
};

// Serves one connection at a time until a request for "/?…" carrying the
// expected state has been answered; other paths (the site icon) get "Not
// found", a reply with another state the unfinished page, a connection that
// fails or sends nothing is dropped, and the wait goes on.
// No time limit of its own: the caller bounds it. Its waits race one another,
// so run it on a strand (or a loop of one thread) along with the listener.
Async<Result<std::string>> wait_for_sign_in_redirect(RedirectListener& listener, std::string expected_state,
                                                     RedirectWaitOptions options = {});

// The request target of a head: the second word of its first line.
std::optional<std::string> request_target(std::string_view head);
// The query's pairs, form-decoded; a name given twice keeps its last value.
std::map<std::string, std::string> query_pairs(std::string_view query);
// The outcome of a redirect's parameters: the code or the failure to report.
Result<std::string> redirect_outcome(const std::map<std::string, std::string>& params, std::string_view expected_state);
// One whole HTTP reply with the small page.
std::string redirect_page(std::uint16_t status, std::string_view message);

}  // namespace corvanel
