/*
 * Receives the browser's sign-in redirect on a loopback port and turns it into an authorization
 * code or an error. open_redirect_listener binds the port first, because redirect_uri needs its
 * number; wait_for_sign_in_redirect then loops over accepting a connection, reading its head,
 * parsing the query, judging it and answering with a page. The parsing helpers and
 * redirect_outcome do no I/O. The listener is passed by reference and must stay alive until the
 * wait ends.
 */
#include "core/accounts/redirect.hpp"

#include <array>
#include <variant>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/write.hpp>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

// Both the buffer size and the most read_head collects. A longer head is cut here and still
// parsed, which is enough if its first line fits.
constexpr std::size_t head_limit = 8192;
// Delivers the error code as part of the result instead of throwing. In the races below this also
// means that an operation ending in an error finishes the race, where an exception would leave it
// waiting for the other side.
constexpr auto tuple_awaitable = asio::experimental::as_tuple(asio::use_awaitable);

constexpr std::string_view signed_in_text =
    "Signed in to Corvanel Client. You can close this tab and go back to the launcher.";
constexpr std::string_view not_finished_text = "Sign-in did not finish. Go back to the launcher and try again.";

// Returns -1 for anything but a hex digit, which form_decode uses to tell a real escape from a
// stray percent sign.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes form encoding and keeps malformed escapes as they are: "a%2Bb+c%zz" becomes "a+b c%zz".
std::string form_decode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    // Done after all escapes are decoded, because one character may span several of them: "%C3%A9"
    // is a single é.
    return to_valid_utf8(out);
}

// One code point of valid UTF-8 at `at`, and its length.
std::pair<std::uint32_t, std::size_t> code_point_at(std::string_view text, std::size_t at) {
    // The cast to unsigned matters: with a signed char, bytes from 0x80 up would be negative and
    // the lead byte tests would fail.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    // Masks off the length bits of the lead byte. For é (C3 A9) the length is 2 and the mask 0x1F,
    // leaving 3; the next byte adds 0x29, so (3 << 6) | 0x29 gives 0xE9.
    std::uint32_t cp = lead & (0x3F >> (length - 1));
    for (std::size_t k = 1; k < length && at + k < text.size(); ++k) cp = (cp << 6) | (byte(at + k) & 0x3F);
    return {cp, length};
}

// The reply string has to live until the write ends, since asio::buffer only points at it. Write
// and shutdown errors are ignored: a browser that has gone away does not change the sign-in's
// outcome.
Async<void> answer(tcp::socket& socket, std::uint16_t status, std::string_view message) {
    std::string reply = redirect_page(status, message);
    auto writing = asio::async_write(socket, asio::buffer(reply), tuple_awaitable);
    (void)co_await std::move(writing);
    asio::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
}

// With timed_out and error both clear, bytes is ready to parse, though it may be incomplete if the
// peer closed early or the limit was reached.
struct Head {
    std::string bytes;
    bool timed_out = false;
    asio::error_code error;
};

Async<Head> read_head(tcp::socket& socket, std::chrono::milliseconds timeout) {
    Head head;
    std::array<char, head_limit> buffer{};
    // One timer covers the whole head. It is not restarted per read, so sending a byte now and
    // then does not extend the time.
    asio::steady_timer deadline(socket.get_executor(), timeout);
    while (head.bytes.size() < head_limit && head.bytes.find("\r\n\r\n") == std::string::npos) {
        // Asks for no more than the room left, so bytes cannot grow past head_limit.
        auto reading =
            socket.async_read_some(asio::buffer(buffer.data(), head_limit - head.bytes.size()), tuple_awaitable);
        auto waiting = deadline.async_wait(tuple_awaitable);
        auto race = std::move(reading) || std::move(waiting);
        auto done = co_await std::move(race);
        // Index 1 is the timer's side of the race; a clear error code there means the time really
        // ran out.
        if (done.index() == 1) {
            auto [ec] = std::get<1>(done);
            if (ec) {
                head.error = ec;  // the wait itself was cancelled
            } else {
                head.timed_out = true;
            }
            co_return head;
        }
        auto [ec, count] = std::get<0>(done);
        // The peer closed its sending side; what arrived so far is still handed on.
        if (ec == asio::error::eof) break;
        if (ec) {
            head.error = ec;
            co_return head;
        }
        head.bytes.append(buffer.data(), count);
    }
    co_return head;
}

// Takes the next connection from either address family. Without a v6 acceptor there is nothing to
// race, so it waits on v4 alone.
Async<std::tuple<asio::error_code, tcp::socket>> accept_one(RedirectListener& listener) {
    if (!listener.v6) {
        auto accepting = listener.v4.async_accept(tuple_awaitable);
        co_return co_await std::move(accepting);
    }
    auto on_v4 = listener.v4.async_accept(tuple_awaitable);
    auto on_v6 = listener.v6->async_accept(tuple_awaitable);
    auto race = std::move(on_v4) || std::move(on_v6);
    auto accepted = co_await std::move(race);
    if (accepted.index() == 0) co_return std::move(std::get<0>(accepted));
    co_return std::move(std::get<1>(accepted));
}

}  // namespace

Result<RedirectListener> open_redirect_listener(const asio::any_io_executor& executor) {
    auto cannot_open = [](const asio::error_code& ec) {
        return fail(std::move(Error(ec.message()).add_context("cannot open a local port for sign-in")));
    };
    RedirectListener listener{tcp::acceptor(executor), std::nullopt, 0};
    asio::error_code ec;
    listener.v4.open(tcp::v4(), ec);
    // Port 0 lets the system choose a free port, which is read back below. Each step runs only if
    // the one before it succeeded, so ec keeps the first error.
    if (!ec) listener.v4.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0), ec);
    if (!ec) listener.v4.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return cannot_open(ec);
    auto local = listener.v4.local_endpoint(ec);
    if (ec) return fail(ec.message());
    listener.port = local.port();

    // Browsers that resolve localhost to ::1 reach the same port there.
    tcp::acceptor v6(executor);
    // IPv6 is optional: if any step here fails, v6 stays empty and the listener is returned with
    // IPv4 alone.
    v6.open(tcp::v6(), ec);
    // Keeps this socket to IPv6, leaving IPv4 to the other acceptor. The option has to be set
    // before bind.
    if (!ec) v6.set_option(asio::ip::v6_only(true), ec);
    if (!ec) v6.bind(tcp::endpoint(asio::ip::address_v6::loopback(), listener.port), ec);
    if (!ec) v6.listen(asio::socket_base::max_listen_connections, ec);
    if (!ec) listener.v6.emplace(std::move(v6));
    return listener;
}

std::string redirect_uri(const RedirectListener& listener) {
    return "http://localhost:" + std::to_string(listener.port);
}

// For "GET /?code=a&state=b HTTP/1.1" this returns "/?code=a&state=b". A first line with fewer
// than two words gives nullopt.
std::optional<std::string> request_target(std::string_view head) {
    std::string text = to_valid_utf8(head);
    std::string_view line(text);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    int word = 0;
    std::size_t at = 0;
    while (at < line.size()) {
        // Skip a run of white space, then read one word.
        while (at < line.size() && is_unicode_white_space(code_point_at(line, at).first))
            at += code_point_at(line, at).second;
        std::size_t start = at;
        while (at < line.size() && !is_unicode_white_space(code_point_at(line, at).first))
            at += code_point_at(line, at).second;
        if (at > start && ++word == 2) return std::string(line.substr(start, at - start));
    }
    return std::nullopt;
}

// Splits before decoding, so an encoded "&" or "=" stays inside its name or value. "a=1&&b" gives
// a as "1" and b as an empty string; the empty piece is skipped.
std::map<std::string, std::string> query_pairs(std::string_view query) {
    std::map<std::string, std::string> out;
    query = query.substr(0, query.find('#'));
    while (!query.empty()) {
        std::string_view pair = query.substr(0, query.find('&'));
        // Drops the pair and its "&"; the min covers the last pair, which has no "&" after it.
        query.remove_prefix(std::min(query.size(), pair.size() + 1));
        if (pair.empty()) continue;
        auto equals = pair.find('=');
        std::string name = form_decode(pair.substr(0, equals));
        std::string value = equals == std::string_view::npos ? std::string() : form_decode(pair.substr(equals + 1));
        out.insert_or_assign(std::move(name), std::move(value));
    }
    return out;
}

Result<std::string> redirect_outcome(const std::map<std::string, std::string>& params,
                                     std::string_view expected_state) {
    // The state is checked before anything else, errors included: only the
    // browser this sign-in sent can end it with Microsoft's words.
    auto state = params.find("state");
    if (state == params.end() || state->second != expected_state)
        return fail("Sign-in reply did not match this request. Try again.");
    // An error takes precedence over a code if both are present. access_denied gets wording of its
    // own, as it is how a declined consent is reported.
    if (auto error = params.find("error"); error != params.end()) {
        if (error->second == "access_denied") return fail("Sign-in was cancelled.");
        auto description = params.find("error_description");
        return fail("Microsoft sign-in failed: " + error->second + " " +
                    (description == params.end() ? std::string() : description->second));
    }
    auto code = params.find("code");
    if (code == params.end()) return fail("Sign-in reply had no code. Try again.");
    return code->second;
}

std::string redirect_page(std::uint16_t status, std::string_view message) {
    std::string page =
        "<!doctype html><meta charset=utf-8><title>Corvanel Client</title>"
        "<body style=\"margin:0;height:100vh;display:grid;place-items:center;background:#17181d;color:#ece8e0;"
        "font:16px system-ui,sans-serif\"><p style=\"max-width:420px;text-align:center;line-height:1.5\">";
    page += message;
    page += "</p></body>";
    // The length is counted in bytes once the page is complete, as HTTP requires. Any status but
    // 200 is labelled "Not Found", so new status codes need a change here.
    std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
                       "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size()) +
                       "\r\nConnection: close\r\n\r\n";
    return head + page;
}

Async<Result<std::string>> wait_for_sign_in_redirect(RedirectListener& listener, std::string expected_state,
                                                     RedirectWaitOptions options) {
    // Any local process can reach the port: a connection that fails, stalls or
    // asks with another state is answered or dropped, and the wait goes on
    // for the browser. Only a reply carrying this sign-in's state ends it.
    for (;;) {
        auto accepting = accept_one(listener);
        auto [accept_error, socket] = co_await std::move(accepting);
        if (accept_error == asio::error::connection_aborted) continue;  // the peer left before it was taken
        // Any other accept error ends the whole wait, unlike errors on a single connection.
        if (accept_error) co_return fail(accept_error.message());

        auto reading = read_head(socket, options.head_timeout);
        Head head = co_await std::move(reading);
        // Leaving the loop body destroys the socket, which closes the connection.
        if (head.timed_out || head.error) continue;  // dropped without a page

        auto target = request_target(head.bytes);
        // Only the root path with a query can be the redirect; the two characters "/?" are cut off
        // before the pairs are parsed.
        if (!target || target->size() < 2 || !starts_with(*target, "/?")) {
            auto answering = answer(socket, 404, "Not found");
            co_await std::move(answering);
            continue;
        }
        auto params = query_pairs(std::string_view(*target).substr(2));
        auto outcome = redirect_outcome(params, expected_state);
        auto answering = answer(socket, 200, outcome ? signed_in_text : not_finished_text);
        co_await std::move(answering);
        // outcome alone cannot decide this: it fails both for a foreign state and for a genuine
        // error from Microsoft. Only the latter, with the matching state, may end the wait.
        if (auto state = params.find("state"); state == params.end() || state->second != expected_state) continue;
        co_return outcome;
    }
}

}  // namespace corvanel
