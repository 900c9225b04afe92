/*
 * Turns a server address into a status by one TCP exchange, and cuts the description down to plain
 * text. server_list_ping wraps ping, which splits the address, resolves it, connects, sends the
 * handshake and request, then reads two VarInts, a text length and the JSON body. The helpers
 * report failures as a Status or Result that TRY passes up, and only the outermost function turns
 * them into the offline status. The socket is non-blocking during the connect alone; after that,
 * socket timeouts and one shared deadline bound the reads.
 */
#include "core/servers/ping.hpp"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <utility>
#include <vector>

#include "core/support/owned_fd.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

constexpr std::int32_t protocol_version = 767;

// Seven bits go out at a time, lowest first, with the high bit set while more follow. So 767
// becomes FF 05: its low seven bits are 127, marked 0xFF, and 767 >> 7 leaves 5. The do loop makes
// zero still emit one byte.
void append_varint(std::string& out, std::uint32_t value) {
    do {
        auto group = static_cast<unsigned char>(value & 0x7F);
        value >>= 7;
        if (value != 0) group |= 0x80;
        out.push_back(static_cast<char>(group));
    } while (value != 0);
}

// Both packets are built here and sent in one go. The handshake is assembled first because its
// byte count must precede it: for the host "localhost" that is 1 + 2 + 1 + 9 + 2 + 1 = 16.
std::string status_request(const ServerAddress& address) {
    std::string handshake;
    append_varint(handshake, 0);
    append_varint(handshake, protocol_version);
    append_varint(handshake, static_cast<std::uint32_t>(address.host.size()));
    handshake += address.host;
    // The port is two raw bytes, high byte first, not a VarInt: 25565 goes out as 63 DD.
    handshake.push_back(static_cast<char>(address.port >> 8));
    handshake.push_back(static_cast<char>(address.port & 0xFF));
    append_varint(handshake, 1);
    std::string out;
    append_varint(out, static_cast<std::uint32_t>(handshake.size()));
    out += handshake;
    // The request is a packet of length 1 holding only the id 0. The explicit size 2 keeps the
    // NUL, which a plain C string would lose.
    out += std::string("\x01\x00", 2);
    return out;
}

// On success the caller owns the list and must release it with freeaddrinfo.
Result<addrinfo*> resolve(const ServerAddress& address) {
    if (address.host.empty()) return fail("no address");
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* found = nullptr;
    std::string port = std::to_string(address.port);
    int status = ::getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
    // getaddrinfo returns its own error codes, so the message comes from gai_strerror and not from
    // errno.
    if (status != 0) return fail(::gai_strerror(status));
    if (!found) return fail("no address");
    return found;
}

Status set_blocking(int fd, bool blocking) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    if (flags < 0) return fail(errno_error(errno));
    // Only the one bit changes; the descriptor's other status flags are kept.
    flags = blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK);
    if (::fcntl(fd, F_SETFL, flags) < 0) return fail(errno_error(errno));
    return {};
}

// A non-blocking connect waited for with poll, so an unreachable server costs
// the timeout and no more.
Status connect_within(int fd, const addrinfo& target, std::chrono::milliseconds timeout) {
    TRY(set_blocking(fd, false));
    if (::connect(fd, target.ai_addr, target.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) return fail(errno_error(errno));
        auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            // Recomputed on every turn, so a wait interrupted by a signal resumes with what is
            // left and not with the full timeout.
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return fail("connect timed out");
            pollfd wait{fd, POLLOUT, 0};
            int ready = ::poll(&wait, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return fail(errno_error(errno));
            if (ready == 0) return fail("connect timed out");
            break;
        }
        // A ready poll only says that the attempt is over. SO_ERROR tells how it ended, zero
        // meaning connected.
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return fail(errno_error(errno));
        if (error != 0) return fail(errno_error(error));
    }
    // Sends and reads rely on blocking calls bounded by the socket timeouts, so the descriptor
    // must leave here in blocking mode.
    return set_blocking(fd, true);
}

Status set_io_timeouts(int fd, std::chrono::milliseconds timeout) {
    timeval limit{};
    // Split into whole seconds and microseconds: 3500 ms gives 3 s and 500000 µs.
    limit.tv_sec = static_cast<time_t>(timeout.count() / 1000);
    limit.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) != 0) return fail(errno_error(errno));
    if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) return fail(errno_error(errno));
    return {};
}

Status send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error; otherwise SIGPIPE could end the
        // whole process.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0) return fail(errno_error(errno));
        if (sent == 0) return fail("the server accepts no bytes");
        // send may accept only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

using Clock = std::chrono::steady_clock;

// Waits until the socket has bytes or the exchange's deadline passes; a
// server that sends a byte now and then must not hold a ping for minutes.
Status wait_readable(int fd, Clock::time_point deadline) {
    // The largest time point stands for no deadline; then only the socket's own receive timeout
    // bounds the read.
    if (deadline == Clock::time_point::max()) return {};
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return fail("the server took too long");
        pollfd wait{fd, POLLIN, 0};
        // The cast above rounds down, so one millisecond is added: with 4.6 ms left, poll waits 5.
        // A poll that times out returns to the top, where the deadline check fails the wait.
        int ready = ::poll(&wait, 1, static_cast<int>(std::min<std::int64_t>(left.count() + 1, INT32_MAX)));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) return fail(errno_error(errno));
        if (ready > 0) return {};
    }
}

// Loops because recv may return fewer bytes than asked. The deadline is absolute and checked
// before each recv, so slow pieces share one time budget. A count of zero succeeds without
// touching the socket.
Status read_exact(int fd, char* into, std::size_t count, Clock::time_point deadline = Clock::time_point::max()) {
    while (count > 0) {
        TRY(wait_readable(fd, deadline));
        ssize_t got = ::recv(fd, into, count, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(errno_error(errno));
        if (got == 0) return fail("the server closed the connection");
        into += got;
        count -= static_cast<std::size_t>(got);
    }
    return {};
}

// Whether the text nests arrays and objects deeper than `limit`; strings are
// skipped with their escapes. The JSON library's own checks do the rest.
bool nests_deeper_than(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            // The character after a backslash is stepped over, so an escaped quote does not end
            // the string and brackets behind it stay uncounted.
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// Nothing for a missing value, a string, a fraction or an unsigned number above INT64_MAX.
std::optional<std::int64_t> whole_number(const Json& value) {
    // The library counts unsigned numbers as integers too, so they are excluded here and
    // range-checked below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n <= static_cast<std::uint64_t>(INT64_MAX)) return static_cast<std::int64_t>(n);
    }
    return std::nullopt;
}

// A missing key or a non-object yields a shared null, so lookups can be chained without checks
// between them. The reference otherwise points into value and must not outlive it.
const Json& member(const Json& value, const char* key) {
    static const Json null_value;
    if (!value.is_object()) return null_value;
    auto it = value.find(key);
    return it == value.end() ? null_value : *it;
}

// Any JSON reply counts as online; fields that are absent or of the wrong type stay unset or
// empty.
ServerStatus status_from_json(const Json& reply) {
    ServerStatus status;
    status.online = true;
    const Json& players = member(reply, "players");
    status.players = whole_number(member(players, "online"));
    status.max_players = whole_number(member(players, "max"));
    status.motd = motd_text(member(reply, "description"));
    const Json& version = member(member(reply, "version"), "name");
    if (version.is_string()) status.version = version.get<std::string>();
    const Json& favicon = member(reply, "favicon");
    if (favicon.is_string()) status.favicon = favicon.get<std::string>();
    return status;
}

// One protocol VarInt from the socket, a byte at a time: "bad varint" after
// five bytes that all carry the high bit, a failure at the end of the stream.
Result<std::int32_t> read_varint_until(int socket_fd, Clock::time_point deadline) {
    std::uint32_t value = 0;
    for (int index = 0; index < 5; ++index) {
        unsigned char byte = 0;
        TRY(read_exact(socket_fd, reinterpret_cast<char*>(&byte), 1, deadline));
        // Groups arrive lowest first, so FF 05 gives 127 + (5 << 7) = 767.
        value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * index);
        if ((byte & 0x80) == 0) return static_cast<std::int32_t>(value);
    }
    return fail("bad varint");
}

Result<ServerStatus> ping(std::string_view text, const PingTimeouts& timeouts) {
    ServerAddress address = split_server_address(text);
    addrinfo* found = TRY(resolve(address));
    // Takes ownership before the next early return; target points into this list, so the list must
    // live through the connect.
    std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> addresses(found, ::freeaddrinfo);
    const addrinfo& target = *addresses;
    OwnedFd socket(::socket(target.ai_family, target.ai_socktype | SOCK_CLOEXEC, target.ai_protocol));
    if (socket.get() < 0) return fail(errno_error(errno));

    // Started after name resolution, so a slow lookup does not count as latency.
    auto started = std::chrono::steady_clock::now();
    TRY(connect_within(socket.get(), target, timeouts.connect));
    auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);

    TRY(set_io_timeouts(socket.get(), timeouts.io));
    // Each read is bounded by the socket's timeout, the whole exchange by the same time.
    auto deadline = Clock::now() + timeouts.io;
    TRY(send_all(socket.get(), status_request(address)));

    // The packet length is read only to move past it; the text's own length below sets how much is
    // read.
    TRY(read_varint_until(socket.get(), deadline));
    if (TRY(read_varint_until(socket.get(), deadline)) != 0) return fail("unexpected packet");
    // As unsigned, a negative length becomes huge and is refused before the body is allocated.
    auto length = static_cast<std::uint32_t>(TRY(read_varint_until(socket.get(), deadline)));
    if (length > max_status_bytes) return fail("status too large");
    std::string body(length, '\0');
    TRY(read_exact(socket.get(), body.data(), body.size(), deadline));

    // Checked on the raw text, so too deep a reply is refused before any tree is built.
    if (nests_deeper_than(body, max_status_depth)) return fail("status nested too deeply");
    Json reply = Json::parse(body, nullptr, false);
    if (reply.is_discarded()) return fail("the status is not JSON");
    ServerStatus status = status_from_json(reply);
    status.latency_ms = static_cast<std::uint64_t>(latency.count());
    return status;
}

}  // namespace

ServerAddress split_server_address(std::string_view address) {
    auto colon = address.rfind(':');
    if (colon == std::string_view::npos) return {std::string(address), 25565};
    std::string_view host = address.substr(0, colon);
    std::string_view port = address.substr(colon + 1);
    // from_chars accepts no plus sign, so it is removed first.
    if (!port.empty() && port.front() == '+') port.remove_prefix(1);
    bool digits = !port.empty() && port.find_first_not_of("0123456789") == std::string_view::npos;
    // For "::1" the part before the last colon still holds a colon, so the whole text stays the
    // host.
    if (digits && host.find(':') == std::string_view::npos) {
        std::uint32_t value = 0;
        auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
        // An overflowing number fails here as well, and "example.org:70000" is kept whole as a
        // host.
        if (error == std::errc() && end == port.data() + port.size() && value <= 65535)
            return {std::string(host), static_cast<std::uint16_t>(value)};
    }
    return {std::string(address), 25565};
}

ServerStatus server_list_ping(std::string_view address, const PingTimeouts& timeouts) {
    try {
        auto status = ping(address, timeouts);
        return status ? std::move(*status) : ServerStatus{};
    } catch (...) {
        // Nothing the ping meets may end the caller's job; out of memory included.
        return ServerStatus{};
    }
}

void flatten_chat_text(const Json& value, std::string& out) {
    // An explicit stack: a server decides how deep its reply nests.
    std::vector<const Json*> pending{&value};
    // The last pointer pushed is handled first, so {"text":"a","extra":["b","c"]} pushes c, b, a
    // and appends "abc". The pointers refer into value, which must stay unchanged meanwhile.
    while (!pending.empty()) {
        const Json* node = pending.back();
        pending.pop_back();
        if (node->is_string()) {
            out += node->get_ref<const std::string&>();
        } else if (node->is_array()) {
            for (auto it = node->rbegin(); it != node->rend(); ++it) pending.push_back(&*it);
        } else if (node->is_object()) {
            // Pushed in reverse: "text" first, then the elements of "extra".
            if (auto extra = node->find("extra"); extra != node->end() && extra->is_array())
                for (auto it = extra->rbegin(); it != extra->rend(); ++it) pending.push_back(&*it);
            if (auto text = node->find("text"); text != node->end()) pending.push_back(&*text);
        }
    }
}

std::string motd_text(const Json& description) {
    std::string flat;
    flatten_chat_text(description, flat);
    // Drop each section sign (U+00A7, C2 A7) with the character after it.
    std::string plain;
    plain.reserve(flat.size());
    for (std::size_t i = 0; i < flat.size();) {
        if (flat.compare(i, 2, "\xC2\xA7") == 0) {
            i += 2;
            if (i < flat.size()) {
                auto lead = static_cast<unsigned char>(flat[i]);
                // The lead byte gives the length of the UTF-8 character to drop, so no stray
                // continuation bytes remain. The min below keeps a character cut off at the end
                // within the text.
                std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                i += std::min(length, flat.size() - i);
            }
            continue;
        }
        plain.push_back(flat[i++]);
    }
    std::string out;
    std::string_view rest = plain;
    for (std::string_view word = first_word(rest); !word.empty(); word = first_word(rest)) {
        if (!out.empty()) out.push_back(' ');
        out += word;
        // Moves past the word by pointer distance, which requires first_word to return a view into
        // rest.
        rest = rest.substr(static_cast<std::size_t>(word.data() + word.size() - rest.data()));
    }
    return out;
}

}  // namespace corvanel
