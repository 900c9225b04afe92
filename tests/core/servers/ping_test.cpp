/*
 * Runs server_list_ping against small local servers and checks the bytes it sends, the status it
 * builds from each reply and how long it waits. Every failure, from a refused connection to
 * malformed JSON, must give the same default status, so those tests compare the whole value. The
 * address splitting and the chat text flattening behind the ping are also tested alone, without a
 * network.
 */
#include "core/servers/ping.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/nbt_builder.hpp"
#include "tests/support/status_server.hpp"

namespace corvanel {
namespace {

using namespace corvanel::testing;
using std::chrono::steady_clock;

const std::string full_status = R"({"version":{"name":"Paper 1.21.1","protocol":767},
  "players":{"max":100,"online":7,"sample":[]},
  "description":{"text":"§aHello","extra":[" world"]},
  "favicon":"data:image/png;base64,AAAA"})";

TEST(ServerListPing, SendsHandshakeAndRequestInOneWriteAndReadsTheStatus) {
    StatusServer server(status_packet(full_status));
    ServerStatus status = server_list_ping(server.address());

    // The handshake carries the port as two bytes, high byte first.
    std::string port = {static_cast<char>(server.port() >> 8), static_cast<char>(server.port() & 0xFF)};
    // 0x10 is the length, 16: one byte of packet id, two of protocol version, one of host length,
    // nine of host, two of port and one of next state. FF 05 is the varint 767, as 127 + 5 * 128.
    // The closing 01 00 is the status request, of length 1 and id 0. The explicit sizes 5 and 3
    // keep the zero bytes, at which a plain literal would end.
    std::string expected = std::string("\x10\x00\xFF\x05\x09", 5) + "127.0.0.1" + port + std::string("\x01\x01\x00", 3);
    // A single first read holding both packets shows that they were sent together.
    ASSERT_EQ(server.first_reads().size(), 1u);
    EXPECT_EQ(server.first_reads()[0], expected);

    EXPECT_TRUE(status.online);
    EXPECT_EQ(status.players, 7);
    EXPECT_EQ(status.max_players, 100);
    // The code §a is removed and the text in "extra" appended with its own leading space.
    EXPECT_EQ(status.motd, "Hello world");
    EXPECT_EQ(status.version, "Paper 1.21.1");
    EXPECT_EQ(status.favicon, "data:image/png;base64,AAAA");
    ASSERT_TRUE(status.latency_ms);
    EXPECT_LT(*status.latency_ms, 1000u);
}

// The head has 16 characters and the tail 2, so the filler is length - 18, the same number the
// size case below expects as its motd. The length must be at least 18, or the unsigned subtraction
// wraps around.
std::string json_of_length(std::size_t length) {
    std::string head = R"({"description":")";
    std::string tail = R"("})";
    return head + std::string(length - head.size() - tail.size(), 'a') + tail;
}

TEST(ServerListPing, EachReplyFormIsOnlineOrOffline) {
    ServerStatus offline;
    ServerStatus bare_online;
    bare_online.online = true;
    // Well-formed brackets, so only their depth can make the reply fail.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    struct Case {
        std::string label, reply;
        bool online;
        std::optional<std::int64_t> players = std::nullopt;
        std::string motd = {};
    };
    // The two size cases sit on either side of the limit: 1,048,576 bytes of JSON pass and one
    // more does not. A well-formed reply counts as online even if it is an array or has unusable
    // fields; 2.5 players or 18446744073709551615, which is 2^64 - 1 and too big for a signed
    // 64-bit number, only leave that field empty. The packet with id 1 has a correct length of 3,
    // so the id alone is what refuses it.
    const Case cases[] = {
        {"packet id 1", varint(3) + varint(1) + varint(1) + "x", false},
        {"json of 1,048,576 bytes", status_packet(json_of_length(1048576)), true, std::nullopt,
         std::string(1048576 - 18, 'a')},
        {"json of 1,048,577 bytes", status_packet(json_of_length(1048577)), false},
        {"five-byte varint, high bits set", std::string("\xFF\xFF\xFF\xFF\xFF\x01", 6), false},
        {"early close", status_packet(full_status).substr(0, 12), false},
        {"nothing at all", "", false},
        {"not json", status_packet("{nope"), false},
        {"json array", status_packet("[1,2]"), true},
        {"fractional players", status_packet(R"({"players":{"online":2.5,"max":10}})"), true},
        {"players beyond 64 bits", status_packet(R"({"players":{"online":18446744073709551615}})"), true},
        {"whole players", status_packet(R"({"players":{"online":-3}})"), true, -3},
        {"plain description", status_packet(R"({"description":"§lBig   §r server\n here§"})"), true, std::nullopt,
         "Big server here"},
        {"text and extra", status_packet(R"({"description":{"text":"A","extra":[{"text":"B"},"C"]}})"), true,
         std::nullopt, "ABC"},
        {"translated only", status_packet(R"({"description":{"translate":"multiplayer.status"}})"), true},
        {"nested 600 deep", status_packet(R"({"description":)" + deep + "}"), false},
        {"1 MiB of brackets", status_packet(std::string(1048576, '[')), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        StatusServer server(c.reply);
        ServerStatus status = server_list_ping(server.address());
        EXPECT_EQ(status.online, c.online);
        if (!c.online) {
            // Nothing read before the failure may remain in the status.
            EXPECT_EQ(status, offline);
            continue;
        }
        EXPECT_EQ(status.players, c.players);
        EXPECT_EQ(status.motd, c.motd);
        EXPECT_TRUE(status.latency_ms);
        // The bad "online" value must not take its valid neighbour "max" with it.
        if (c.label == "fractional players") {
            EXPECT_EQ(status.max_players, 10);
        }
    }
}

TEST(ServerListPing, NoListenerIsOfflineAtOnceAndASilentServerAfterTheTimeout) {
    // A port bound and never listening refuses every connection; held until the
    // pings are done, no server another test starts meanwhile is given it.
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is left at 0, so the system picks a free one; getsockname then reads back which.
    ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);

    // Timeouts far past the test's own limit: a ping that waited for one
    // instead of giving up at once would be stopped as stuck.
    const PingTimeouts never{std::chrono::minutes(30), std::chrono::minutes(30)};
    EXPECT_EQ(server_list_ping("127.0.0.1:" + std::to_string(ntohs(address.sin_port)), never), ServerStatus{});
    EXPECT_EQ(server_list_ping("", never), ServerStatus{});
    // The .invalid domain is reserved and has no hosts, so the lookup fails.
    EXPECT_EQ(server_list_ping("no-such-host.invalid", never), ServerStatus{});
    ::close(probe);

    StatusServer silent({}, StatusServer::Mode::silent);
    // Only the second timeout is short. The connection succeeds, so the 300 ms are spent waiting
    // for a reply.
    const PingTimeouts short_reads{std::chrono::minutes(30), std::chrono::milliseconds(300)};
    auto started = steady_clock::now();
    EXPECT_EQ(server_list_ping(silent.address(), short_reads), ServerStatus{});
    // A lower bound only: giving up too soon fails, while a slow machine does no harm.
    EXPECT_GE(steady_clock::now() - started, short_reads.io);
}

// Answers one connection with `reply` a byte at a time, a pause between
// bytes, and stops early when the client hangs up.
class DribblingServer {
public:
    // Listening starts here and not in the thread, so a client can connect as soon as the
    // constructor returns.
    explicit DribblingServer(std::string reply) : reply_(std::move(reply)) {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listen_fd_, 4), 0);
        socklen_t length = sizeof address;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, because run() reads the socket and the reply set up before.
        thread_ = std::thread([this] { run(); });
    }
    // Joins before closing, as the thread still uses the listening socket. One client must have
    // connected, or the thread stays in accept4 and the join does not return.
    ~DribblingServer() {
        if (thread_.joinable()) thread_.join();
        ::close(listen_fd_);
    }
    std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
    // Waits for the server to finish with its one connection.
    bool sent_everything() {
        // May be called once: joining a second time would throw. The destructor checks joinable()
        // for this reason.
        thread_.join();
        return sent_everything_;
    }

private:
    void run() {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) return;
        char request[512];
        (void)::recv(fd, request, sizeof request, 0);
        bool hung_up = false;
        for (std::size_t i = 0; i < reply_.size() && !hung_up; ++i) {
            // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
            // SIGPIPE would end the test program.
            if (::send(fd, &reply_[i], 1, MSG_NOSIGNAL) != 1) break;
            // The pause: a hang-up ends it early.
            pollfd wait{fd, POLLIN, 0};
            // Readable does not yet mean closed: recv gives 0 for an orderly close and -1 for a
            // reset, while a positive count is more request data, and the reply goes on.
            if (::poll(&wait, 1, 25) > 0) hung_up = ::recv(fd, request, sizeof request, 0) <= 0;
            if (i + 1 == reply_.size()) sent_everything_ = true;
        }
        ::close(fd);
    }

    std::string reply_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> sent_everything_ = false;
    std::thread thread_;
};

// Every single read gets its byte long before the read's timeout; the whole
// exchange still ends at that timeout.
TEST(ServerListPing, AServerThatDribblesItsReplyIsOfflineAfterTheTimeout) {
    std::string reply = status_packet(full_status);
    // 150 pauses of 25 ms make 3750 ms, against a limit of 1000 ms for the exchange. If the status
    // text were shortened a lot, the server could finish in time and the test would prove nothing.
    ASSERT_GT(reply.size(), 150u);  // 150 pauses of 25 ms: far past the timeout
    DribblingServer server(reply);
    const PingTimeouts timeouts{std::chrono::minutes(30), std::chrono::milliseconds(1000)};
    EXPECT_EQ(server_list_ping(server.address(), timeouts), ServerStatus{});
    // Shows that the client hung up midway, and did not read the whole reply and then call it
    // offline.
    EXPECT_FALSE(server.sent_everything());
}

// A port is split off only if the text has a single colon followed by digits, with an optional
// plus, of at most 65535. Otherwise the whole text stays the host, colon included, with port
// 25565; this also holds for IPv6 addresses, even in brackets with a port. Spaces in the host are
// kept.
TEST(SplitServerAddress, PortOnlyWhenTheTailIsOne) {
    struct Case {
        std::string in;
        ServerAddress out;
    };
    const Case cases[] = {
        {"play.example.net", {"play.example.net", 25565}},
        {"play.example.net:25566", {"play.example.net", 25566}},
        {"play.example.net:+25566", {"play.example.net", 25566}},
        {"play.example.net:0", {"play.example.net", 0}},
        {"play.example.net:65535", {"play.example.net", 65535}},
        {"play.example.net:65536", {"play.example.net:65536", 25565}},
        {"play.example.net:", {"play.example.net:", 25565}},
        {"play.example.net:+", {"play.example.net:+", 25565}},
        {"play.example.net:-1", {"play.example.net:-1", 25565}},
        {"play.example.net:25a", {"play.example.net:25a", 25565}},
        {"play.example.net: 25", {"play.example.net: 25", 25565}},
        {"::1", {"::1", 25565}},
        {"2001:db8::1:80", {"2001:db8::1:80", 25565}},
        {"[::1]:25566", {"[::1]:25566", 25565}},
        {" spaced :1", {" spaced ", 1}},
        {"", {"", 25565}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(split_server_address(c.in), c.out);
    }
}

TEST(ChatText, FlattensAnyDepthAndMotdDropsCodesAndSpaces) {
    // 200,000 nested arrays would exhaust the stack if the flattening called itself once for each
    // level.
    Json deep = Json::array();
    Json* innermost = &deep;
    for (int k = 0; k < 200000; ++k) {
        innermost->push_back(Json::array());
        // The pointer stays valid because each array gets just this one element, so it is not
        // reallocated later.
        innermost = &innermost->back();
    }
    innermost->push_back("core");
    std::string flat;
    flatten_chat_text(deep, flat);
    EXPECT_EQ(flat, "core");

    struct Case {
        std::string json, motd;
    };
    // A § takes the whole next character with it, both bytes of an é, and is dropped alone at the
    // end of the text. Runs of white space, U+2003 and line breaks included, become one space.
    // "text" comes before "extra" even when the JSON has them the other way round, and numbers,
    // null and booleans add nothing.
    const Case cases[] = {
        {R"("§cRed§r  and\u2003wide\r\nline")", "Red and wide line"},
        {R"(["a",{"text":"b","extra":["c",{"text":"d","extra":[1,null,true]}]},"e"])", "abcde"},
        {R"({"extra":["x"],"text":"y"})", "yx"},
        {R"({"text":{"text":"inner"}})", "inner"},
        {R"({"extra":"not a list","text":"t"})", "t"},
        {R"("§")", ""},
        {R"("§é!")", "!"},
        {R"(42)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(motd_text(Json::parse(c.json)), c.motd);
    }
}

}  // namespace
}  // namespace corvanel
