/*
 * Drives the game link from the game's side, over real Unix sockets: a client sends a handshake
 * line with the secret, then one JSON request per line, and compares the replies byte for byte.
 * The fixtures first point TMPDIR at a private folder, then open the listener, because the socket
 * is placed there at opening; the link is shared by reference count, and its socket file goes with
 * the last holder. Later tests put the listener under load, idle connections and a lack of
 * descriptors. The last ones check the text helpers alone and let a real JVM connect through the
 * environment variables.
 */
#include "app/link/link.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <regex>
#include <thread>
#include <vector>

#include <asio/post.hpp>

#include "app/state.hpp"
#include "core/launch/process.hpp"
#include "core/support/files.hpp"
#include "tests/app/link/link_client.hpp"
#include "tests/core/launch/launch_fixture.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::handshake;
using testing::LinkClient;
using testing::TempDir;

// The whole line as it goes over the wire: keys sorted, no spaces, one LF. Comparing against it
// also catches a change of format.
const std::string accounts_reply = "{\"data\":{\"accounts\":[]},\"ok\":true}\n";

// A short private TMPDIR, so the socket lands where the test can look.
struct PrivateTmp {
    TempDir dir;
    std::optional<std::string> previous;
    PrivateTmp() {
        // Copied into a string, since the pointer from getenv need not stay valid after setenv. It
        // stays empty when TMPDIR was not set, which the destructor tells apart from a set but
        // empty value.
        if (const char* old = std::getenv("TMPDIR")) previous = old;
        ::setenv("TMPDIR", dir.path().c_str(), 1);
    }
    // Runs before the member `dir` is destroyed, so TMPDIR no longer names the folder when that
    // goes.
    ~PrivateTmp() {
        if (previous)
            ::setenv("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
};

struct Link : ::testing::Test {
    // Must stay the first member: TMPDIR has to be changed before the constructor body opens the
    // listener, and members are destroyed in reverse, so it is put back last.
    PrivateTmp tmp;
    TempDir data;
    testing::CommandHarness h;
    std::shared_ptr<GameLink> link;

    Link() {
        h.app.data_dir = data.path();
        auto opened = open_ipc_listener(h.ctx());
        // An ASSERT returns from its function and so cannot stand in a constructor; on failure the
        // error is reported and `link` stays null.
        EXPECT_TRUE(opened) << opened.error().text();
        if (opened) link = *opened;
    }
    // Lets go of the link while the harness and both temp folders still exist.
    ~Link() override { link.reset(); }

    // A connection past the handshake.
    std::unique_ptr<LinkClient> greeted() {
        auto client = std::make_unique<LinkClient>(link->socket_path);
        EXPECT_TRUE(client->connected());
        // A right handshake gets no reply, so there is nothing to wait for here; the first line a
        // test reads answers its own first request.
        client->send(handshake(link->secret));
        return client;
    }
};

TEST_F(Link, TheSocketIsPrivateAndGoesWithTheLink) {
    fs::path path = link->socket_path;
    EXPECT_EQ(path.parent_path(), tmp.dir.path());
    EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("corvanel-[0-9a-f]{24}\\.sock")));
    EXPECT_TRUE(std::regex_match(link->secret, std::regex("[0-9a-f]{64}")));
    // The `struct` is needed: `stat` alone names the function.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    // The mask drops the file type bits; 0600 leaves reading and writing to the owner and nothing
    // to others.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // A second owner of the link. Both this one and the fixture's must be reset below before the
    // socket can go.
    GameLinkHandle handle{link};
    auto env = handle.environment();
    ASSERT_EQ(env.size(), 2u);
    EXPECT_EQ(env[0], std::make_pair(std::string("CORVANEL_IPC_PIPE"), link->socket_path));
    EXPECT_EQ(env[1], std::make_pair(std::string("CORVANEL_IPC_SECRET"), link->secret));

    handle.link.reset();
    link.reset();
    // symlink_status does not follow links, so this holds only if no entry of any kind is left
    // under the name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(path)));
    EXPECT_FALSE(LinkClient(path.string()).connected());
}

TEST_F(Link, AnswersTheRightSecretWithOneExactLine) {
    auto client = greeted();
    client->send("{\"cmd\":\"accounts\"}\n");
    EXPECT_EQ(client->read_line(), accounts_reply);
}

TEST_F(Link, AWrongHandshakeClosesWithoutAByte) {
    std::string wrong_char = link->secret;
    // Swaps one digit for another hex digit, so the length and the alphabet stay right and only
    // the comparison of the secret can refuse it.
    wrong_char[40] = wrong_char[40] == 'a' ? 'b' : 'a';
    const std::string cases[] = {
        handshake(link->secret.substr(0, 63)),
        handshake(wrong_char),
        handshake(link->secret + "0"),
        "secret " + link->secret + "\n",
        "{\"secret\":1}\n",
        "[\"" + link->secret + "\"]\n",
        "\n",
    };
    for (const auto& first : cases) {
        SCOPED_TRACE(first);
        LinkClient client(link->socket_path);
        // A valid request follows at once: a listener that skipped the bad line and read on would
        // answer it, and the check below would see the bytes.
        client.send(first + "{\"cmd\":\"accounts\"}\n");
        EXPECT_TRUE(client.closed_without_reply());
    }
}

// The secret is neither the first key nor the only one, and the line ends in CRLF. The first line
// read back is the reply to the request, which shows that the handshake had none.
TEST_F(Link, AHandshakeWithMoreKeysIsAcceptedAndNotAnswered) {
    LinkClient client(link->socket_path);
    client.send("{\"version\":3,\"secret\":\"" + link->secret + "\",\"mod\":\"x\"}\r\n");
    client.send("{\"cmd\":\"accounts\"}\n");
    EXPECT_EQ(client.read_line(), accounts_reply);
}

TEST_F(Link, RequestLinesAndTheirFailures) {
    const std::pair<std::string, std::string> cases[] = {
        {"{\"cmd\":\"accounts\"}\r\n", accounts_reply},
        {"{\"cmd\":\"accounts\",\"extra\":[1,2]}\n", accounts_reply},
        {"not json\n", "{\"error\":\"Unknown request \\\"\\\".\",\"ok\":false}\n"},
        {"\n", "{\"error\":\"Unknown request \\\"\\\".\",\"ok\":false}\n"},
        {"{\"cmd\":5}\n", "{\"error\":\"Unknown request \\\"\\\".\",\"ok\":false}\n"},
        {"[\"accounts\"]\n", "{\"error\":\"Unknown request \\\"\\\".\",\"ok\":false}\n"},
        {"{\"cmd\":\"LOOK\"}\n", "{\"error\":\"Unknown request \\\"LOOK\\\".\",\"ok\":false}\n"},
        {"{\"cmd\":\"caf\\u00e9\"}\n", "{\"error\":\"Unknown request \\\"caf\xc3\xa9\\\".\",\"ok\":false}\n"},
    };
    // One connection serves all the cases, so each reply also shows that the failure before it did
    // not end the connection.
    auto client = greeted();
    for (const auto& [line, reply] : cases) {
        SCOPED_TRACE(line);
        client->send(line);
        EXPECT_EQ(client->read_line(), reply);
    }
}

// Unlike a line that is merely not JSON, a byte that is not UTF-8 stops the connection: the
// request before it is answered, the valid one after it is not.
TEST_F(Link, ALineThatIsNotUtf8EndsTheConnectionUnanswered) {
    auto client = greeted();
    client->send("{\"cmd\":\"accounts\"}\n{\"cmd\":\"\xff\"}\n{\"cmd\":\"accounts\"}\n");
    EXPECT_EQ(client->read_line(), accounts_reply);
    EXPECT_TRUE(client->closed_without_reply());
}

TEST_F(Link, BackToBackRequestsAreAnsweredInOrder) {
    auto client = greeted();
    // The unknown request in the middle has a different reply, so a swapped order would show.
    client->send("{\"cmd\":\"accounts\"}\n{\"cmd\":\"nope\"}\n{\"cmd\":\"accounts\"}");
    EXPECT_EQ(client->read_line(), accounts_reply);
    EXPECT_EQ(client->read_line(), "{\"error\":\"Unknown request \\\"nope\\\".\",\"ok\":false}\n");
    // The last line has no LF: the end of input still makes it a line.
    client->close_sending();
    EXPECT_EQ(client->read_line(), accounts_reply);
    EXPECT_TRUE(client->closed_without_reply());
}

TEST_F(Link, AConnectionReadsAtMost64KiB) {
    const std::string request = "{\"cmd\":\"accounts\"}\n";  // 19 bytes
    std::string bytes = handshake(link->secret);
    while (bytes.size() <= ipc_read_limit + 100) bytes += request;
    // Counts the handshake's line too, which has no reply; the loop below therefore starts at 1.
    // With 65536 bytes: 78 for the handshake, 3445 whole requests of 19 bytes, then 3 bytes of a
    // cut one.
    std::size_t whole_lines = 0;
    for (std::size_t i = 0; i < ipc_read_limit; ++i)
        if (bytes[i] == '\n') ++whole_lines;
    ASSERT_NE(bytes[ipc_read_limit - 1], '\n');  // the limit cuts a line

    LinkClient client(link->socket_path);
    // Sent from a second thread while this one reads the replies. With both in one thread, full
    // socket buffers could leave each side waiting for the other to read.
    std::thread sender([&] { client.send(bytes); });
    for (std::size_t i = 1; i < whole_lines; ++i) ASSERT_EQ(client.read_line(), accounts_reply) << i;
    // The cut line is read as it is: not JSON.
    EXPECT_EQ(client.read_line(), "{\"error\":\"Unknown request \\\"\\\".\",\"ok\":false}\n");
    EXPECT_TRUE(client.closed_without_reply());
    sender.join();

    // The limit counts for one connection, not for the link: a new one is answered again.
    auto again = greeted();
    again->send(request);
    EXPECT_EQ(again->read_line(), accounts_reply);
}

// A game may open a connection for each request and close it as soon as the
// reply is in, or close its sending side at once: each of many short
// connections, several at a time, gets its reply.
TEST_F(Link, EveryOneOfManyShortConnectionsIsAnswered) {
    const std::string request = "{\"cmd\":\"accounts\"}";
    // In order: both lines in one send; the same with the sending side closed; the two lines in
    // separate sends; and a request without LF, which the end of input completes.
    const std::function<void(LinkClient&)> endings[] = {
        [&](LinkClient& c) { c.send(handshake(link->secret) + request + "\n"); },
        [&](LinkClient& c) {
            c.send(handshake(link->secret) + request + "\n");
            c.close_sending();
        },
        [&](LinkClient& c) {
            c.send(handshake(link->secret));
            c.send(request + "\n");
        },
        [&](LinkClient& c) {
            c.send(handshake(link->secret) + request);
            c.close_sending();
        },
    };
    constexpr int clients = 4;
    constexpr int connections_each = 1500;
    // The threads only count failures; the one check comes after they are joined.
    std::atomic<int> unanswered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < connections_each; ++i) {
                LinkClient client(link->socket_path);
                if (!client.connected()) {
                    ++unanswered;
                    continue;
                }
                // The offset `t` lets the threads use different endings at the same step: at i =
                // 0, threads 0 to 3 take endings 0 to 3.
                endings[(i + t) % std::size(endings)](client);
                // A count of milliseconds, the unit read_line takes.
                auto seconds = std::chrono::duration_cast<std::chrono::milliseconds>(testing::hang_guard);
                if (client.read_line(int(seconds.count())) != accounts_reply) ++unanswered;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(unanswered.load(), 0);
}

// As a game that opens a connection for each request: the handshake and the
// request in one go, the sending side closed at once, then everything until
// the launcher closes. Many at a time, each gets exactly its reply and then
// a clean end, never a reset.
TEST_F(Link, EachOfManyHalfClosedConnectionsReadsItsWholeReplyToTheEnd) {
    const std::string bytes = handshake(link->secret) + "{\"cmd\":\"accounts\"}\n";
    constexpr int clients = 8;
    constexpr int connections_each = 500;
    const int wait_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(testing::hang_guard).count());
    std::atomic<int> unanswered{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < clients; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < connections_each; ++i) {
                LinkClient client(link->socket_path);
                if (client.connected()) {
                    client.send(bytes);
                    client.close_sending();
                }
                // read_to_end gives nothing after a reset, even when the reply had arrived, so
                // this is stricter than reading one line. It also fails on any byte beyond the
                // reply.
                if (!client.connected() || client.read_to_end(wait_ms) != accounts_reply) ++unanswered;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(unanswered.load(), 0);
}

// Every descriptor under a lowered limit held, for one connection's start.
struct DescriptorsHeld {
    rlimit saved{};
    std::vector<int> held;
    DescriptorsHeld() {
        ::getrlimit(RLIMIT_NOFILE, &saved);
        rlimit low = saved;
        // Only the soft limit is lowered, which a process may raise again up to the hard one. At
        // most 512 keeps the number of descriptors to fill small.
        low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, 512);
        ::setrlimit(RLIMIT_NOFILE, &low);
        int first = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (first >= 0) held.push_back(first);
        // Duplicates the first descriptor until the limit refuses one more. The failing fcntl is
        // the last call here, so errno still holds its reason when the constructor returns.
        for (int fd; first >= 0 && (fd = ::fcntl(first, F_DUPFD_CLOEXEC, 0)) >= 0;) held.push_back(fd);
    }
    ~DescriptorsHeld() {
        for (int fd : held) ::close(fd);
        ::setrlimit(RLIMIT_NOFILE, &saved);
    }
};

// A moment without free descriptors fails the launcher's accept; the link
// only pauses, and answers that connection once a descriptor is free again.
// Whether an accept falls inside the moment is up to the workers, so the
// moment comes many times.
TEST_F(Link, RunningOutOfDescriptorsPausesTheLinkAndDoesNotEndIt) {
    const int wait_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(testing::hang_guard).count());
    for (int round = 0; round < 20; ++round) {
        // The client's socket has to exist before the descriptors run out; connecting it later
        // needs no new one in this process.
        LinkClient client(link->socket_path, LinkClient::When::later);
        {
            DescriptorsHeld full;
            // Reads the errno left by the constructor above, so no other call may come between.
            // EMFILE shows that the process limit was really reached.
            ASSERT_EQ(errno, EMFILE);
            // Succeeds without an accept: a Unix stream connection is complete for the client once
            // it waits in the listener's queue.
            ASSERT_TRUE(client.connect());
            // A job through the listener's own strand, meanwhile.
            std::promise<void> turned;
            asio::post(link->acceptor->get_executor(), [&turned] { turned.set_value(); });
            // Waiting inside the block keeps the descriptors held until the strand has run this
            // job.
            turned.get_future().wait();
        }
        client.send(handshake(link->secret) + "{\"cmd\":\"accounts\"}\n");
        ASSERT_EQ(client.read_line(wait_ms), accounts_reply) << "round " << round;
    }
}

// Any local process can connect without the secret. Under a descriptor limit
// that the idle connections alone would pass, the link keeps only a few of them
// and closes the rest at once, so the launcher's files still open; the ones it
// keeps are closed once their time for the secret is over.
struct UnverifiedLink {
    PrivateTmp tmp;
    TempDir data;
    testing::CommandHarness h;
    std::shared_ptr<GameLink> link;
    explicit UnverifiedLink(LinkOptions options) {
        auto opened = open_ipc_listener(h.ctx(), options);
        EXPECT_TRUE(opened) << opened.error().text();
        if (opened) link = *opened;
    }
    // A refused or closed connection gives false instead of a test failure, so a caller can ask
    // again until it holds.
    bool answers_a_game() {
        LinkClient game(link->socket_path);
        game.send(handshake(link->secret) + "{\"cmd\":\"accounts\"}\n");
        return game.read_line() == accounts_reply;
    }
};

TEST(LinkUnverified, IdleConnectionsCannotTakeTheDescriptors) {
    LinkOptions options;
    // As long as the hang guard, so that the closing counted below comes from the limit on
    // unverified connections and not from their time running out.
    options.handshake_limit = std::chrono::duration_cast<std::chrono::milliseconds>(testing::hang_guard);
    UnverifiedLink l(options);
    constexpr std::size_t idle = 600;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    // The 600 client ends leave 200 of the 800 descriptors for everything else. If the launcher
    // kept its end of each connection too, 1200 would be needed.
    low.rlim_cur = std::min<rlim_t>(saved.rlim_cur, idle + 200);  // the test's own ends count too
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<std::unique_ptr<LinkClient>> clients;
    for (std::size_t i = 0; i < idle; ++i) clients.push_back(std::make_unique<LinkClient>(l.link->socket_path));
    auto closed = [&] {
        // A timeout of 0 only looks at what is there. A client remembers that its connection
        // ended, so repeated counts still include it.
        return std::size_t(
            std::count_if(clients.begin(), clients.end(), [](auto& c) { return c->closed_without_reply(0); }));
    };
    bool settled = testing::wait_until([&] { return closed() == idle - options.unverified_limit; });
    // Written while the limit is still low and the kept connections are open; opening a file needs
    // a free descriptor. The result is checked after the limit is restored.
    Status saved_record = write_file_atomic(l.data / "settings.json", "{}");
    clients.clear();
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_TRUE(settled) << closed() << " of " << idle << " closed";
    EXPECT_TRUE(saved_record) << saved_record.error().text();
    // The places free again as the idle ones go.
    EXPECT_TRUE(testing::wait_until([&] { return l.answers_a_game(); }));
}

TEST(LinkUnverified, AConnectionWithoutTheSecretIsClosedInTime) {
    LinkOptions options;
    options.handshake_limit = std::chrono::milliseconds(50);
    UnverifiedLink l(options);
    const int wait_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(testing::hang_guard).count());
    LinkClient silent(l.link->socket_path);
    LinkClient partial(l.link->socket_path);
    // Begins a line and never ends it: a partial handshake is closed just as silence is.
    partial.send("{\"secret\":\"");
    EXPECT_TRUE(silent.closed_without_reply(wait_ms));
    EXPECT_TRUE(partial.closed_without_reply(wait_ms));
}

TEST_F(Link, AConnectionOutlivesItsLink) {
    auto client = greeted();
    client->send("{\"cmd\":\"accounts\"}\n");
    // Reading this reply proves that the connection was accepted before the link goes; one still
    // waiting in the queue would go with the listener.
    EXPECT_EQ(client->read_line(), accounts_reply);
    std::string path = link->socket_path;
    link.reset();
    EXPECT_FALSE(LinkClient(path).connected());
    client->send("{\"cmd\":\"accounts\"}\n");
    EXPECT_EQ(client->read_line(), accounts_reply);
}

TEST(LinkOpen, AFolderWithoutRoomFailsAndStartsNothing) {
    // Besides giving a folder, its destructor puts TMPDIR back after both changes below.
    PrivateTmp tmp;
    testing::CommandHarness h;
    ::setenv("TMPDIR", (tmp.dir.path() / "missing").c_str(), 1);
    EXPECT_FALSE(open_ipc_listener(h.ctx()));
    ::setenv("TMPDIR", (tmp.dir.path() / std::string(120, 'x')).c_str(), 1);
    // A Unix socket path has room for 108 bytes on Linux, and the folder's 120 letters alone
    // exceed that.
    auto too_long = open_ipc_listener(h.ctx());
    ASSERT_FALSE(too_long);
    EXPECT_TRUE(too_long.error().text().starts_with("cannot open the game link at ")) << too_long.error().text();
}

TEST(LinkText, SameUuidAndSecrets) {
    // Hyphens are skipped wherever they stand and letter case is ignored; by the same rule "--"
    // equals the empty string.
    EXPECT_TRUE(same_uuid("0a1b2c3d-0000-4000-8000-00000000abcd", "0A1B2C3D000040008000-00000000ABCD"));
    EXPECT_TRUE(same_uuid("--", ""));
    EXPECT_FALSE(same_uuid("abc", "abd"));
    EXPECT_FALSE(same_uuid("abc", "abcd"));
    EXPECT_FALSE(same_uuid("\xc3\xa9", "\xc3\x89"));  // only ASCII letters fold
    EXPECT_TRUE(same_secret("abc", "abc"));
    EXPECT_FALSE(same_secret("abc", "abd"));
    EXPECT_FALSE(same_secret("abc", "ab"));
    // The argument counts bytes, and each byte gives two digits: 12 become 24.
    EXPECT_EQ(random_hex(12)->size(), 24u);
    EXPECT_NE(*random_hex(32), *random_hex(32));
}

TEST(LinkText, RepliesAreSortedCompactAndTotal) {
    Json data = Json::object();
    data["z"] = 1;
    data["a"] = Json::object({{"y", true}, {"b", 12.0}});
    data["m"] = std::string("bad \xff byte");
    // Keys put in as z, a, m come out as a, m, z, in the nested object too. 12.0 keeps its
    // fraction, and the byte that is not UTF-8 becomes U+FFFD (ef bf bd) rather than making the
    // reply fail.
    EXPECT_EQ(ipc_reply_line(data),
              "{\"data\":{\"a\":{\"b\":12.0,\"y\":true},\"m\":\"bad \xef\xbf\xbd byte\",\"z\":1},\"ok\":true}\n");
    EXPECT_EQ(ipc_reply_line(fail("That \xff one.")), "{\"error\":\"That \xef\xbf\xbd one.\",\"ok\":false}\n");
}

// The launch's seam: one call opens the link and records it, and the variables
// reach a real JVM that asks as the client mod does.
TEST(GameLinkOpen, AJavaGameConnectsWithTheVariablesItIsGiven) {
    PrivateTmp tmp;
    TempDir data, game_dir;
    testing::CommandHarness h;
    h.app.data_dir = data.path();
    auto handle = open_game_link(h.app, h.shell, h.runtime, LinkTarget{"play"});
    ASSERT_TRUE(handle) << handle.error().text();
    EXPECT_EQ(h.app.games.link("play"), handle->link);

    testing::write_text(game_dir / "fakegame.script", "link reply.txt {\"cmd\":\"accounts\"}\nexit 0\n");
    SpawnRequest request{testing::test_java(),
                         {"-Xshare:auto", "-cp", testing::fake_game_classes().string(), "FakeGame"},
                         handle->environment(),
                         game_dir.path()};
    auto spawned = spawn_process(request);
    ASSERT_TRUE(spawned) << spawned.error().text();
    std::optional<ExitStatus> ended;
    for (auto until = std::chrono::steady_clock::now() + testing::hang_guard;
         !ended && std::chrono::steady_clock::now() < until;) {
        // Stays empty while the game still runs; the loop looks again every 50 ms until the hang
        // guard is over.
        ended = *spawned->child.try_wait();
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->code, 0);
    EXPECT_EQ(testing::read_text(game_dir / "reply.txt"), accounts_reply);

    // A newer link for the same instance replaces (and so closes) the old one.
    std::string old_path = handle->link->socket_path;
    auto newer = open_game_link(h.app, h.shell, h.runtime, LinkTarget{"play"});
    ASSERT_TRUE(newer);
    // The newer link has already taken the old one's place among the games, so this was the last
    // owner and the socket file goes.
    handle->link.reset();
    EXPECT_FALSE(fs::exists(old_path));
    close_game_link(h.app, "play", newer->link);
    EXPECT_EQ(h.app.games.link_count(), 0u);
    // Closing took the link out of the games' records, but this handle still owns it. The path is
    // copied first because the reset below destroys the link.
    std::string newer_path = newer->link->socket_path;
    newer->link.reset();
    EXPECT_FALSE(fs::exists(newer_path));
}

}  // namespace
}  // namespace corvanel
