/*
 * Takes the browser sign-in apart piece by piece, then runs it whole. The first tests call plain
 * functions with fixed strings: key and state generation, the authorize URL, request parsing, the
 * outcome of a query and the reply page. The later ones open a real listener on a loopback port,
 * whose wait runs on a second thread while the test thread sends requests as the browser would.
 * The result comes back through a future, and a request that does not belong to the sign-in must
 * leave that future pending.
 */
#include "core/accounts/signin.hpp"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

#include "core/accounts/redirect.hpp"
#include "tests/core/accounts/loopback_client.hpp"

namespace corvanel {
namespace {

using testing::browse;
using testing::get_request;
using testing::LoopbackClient;

constexpr std::string_view ok_text =
    "Signed in to Corvanel Client. You can close this tab and go back to the launcher.";

TEST(Pkce, LengthsAlphabetAndTheChallengeRule) {
    // Unpadded base64url turns n bytes into 4n/3 characters, rounded up: 48 bytes give 64, 16 give
    // 21.3 and so 22, and 1, 2 and 3 bytes cover each possible remainder.
    for (auto [count, length] : {std::pair{48, 64}, {16, 22}, {1, 2}, {2, 3}, {3, 4}}) {
        auto text = random_base64url(static_cast<std::size_t>(count));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->size(), static_cast<std::size_t>(length));
        EXPECT_EQ(text->find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
                  std::string::npos);
    }
    EXPECT_NE(*random_base64url(16), *random_base64url(16));
    // RFC 7636 appendix B.
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The sizes follow the same rule: 48 bytes for the verifier, 16 for the state, and for the
    // challenge a 32-byte SHA-256 digest, 42.7 rounded up to 43.
    auto pkce = make_pkce();
    ASSERT_TRUE(pkce);
    EXPECT_EQ(pkce->verifier.size(), 64u);
    EXPECT_EQ(pkce->challenge.size(), 43u);
    EXPECT_EQ(pkce->state.size(), 22u);
}

TEST(AuthorizeUrl, ParametersInOrderFormEncoded) {
    Endpoints endpoints;
    endpoints.ms_login = "https://login.example";
    endpoints.ms_client_id = "0000-1";
    // Form encoding leaves -, _, . and * as they are, while : and / become %3A and %2F and a space
    // becomes +. The verifier "v" must stay out of the URL; only its challenge is sent.
    Pkce pkce{"v", "chal-lenge_", "st.ate*"};
    EXPECT_EQ(authorize_url(endpoints, "http://localhost:51234", pkce),
              "https://login.example/consumers/oauth2/v2.0/authorize?client_id=0000-1&response_type=code"
              "&redirect_uri=http%3A%2F%2Flocalhost%3A51234&response_mode=query"
              "&scope=XboxLive.signin+offline_access&code_challenge=chal-lenge_&code_challenge_method=S256"
              "&state=st.ate*&prompt=select_account");
}

// White space separates words and a run of it counts once, so a tab and two spaces still lead to
// /?a. A word on the next line does not count, so GET followed by a line break has no target.
TEST(RedirectRequest, TheTargetIsTheSecondWordOfTheFirstLine) {
    struct Case {
        std::string head;
        std::optional<std::string> target;
    } cases[] = {
        {"GET /?code=1 HTTP/1.1\r\nHost: x\r\n\r\n", "/?code=1"},
        {"POST\t  /?a HTTP/1.1\r\n", "/?a"},
        {"GET\xC2\xA0/x HTTP/1.1\n", "/x"},  // a no-break space separates words too
        {"GET\r\n/?a", std::nullopt},
        {"", std::nullopt},
        {"GET", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(request_target(c.head), c.target);
    }
}

// The state is compared before the error or the code is looked at, and exactly, so s does not
// match S. A fragment is cut off first, so state=S#frag still reads as S.
TEST(RedirectRequest, OutcomesCheckTheStateFirst) {
    struct Case {
        std::string query;
        std::string outcome;  // the code, or "!" + the error
    } cases[] = {
        {"code=a+b%21&state=S", "a b!"},
        {"state=X&state=S&code=c", "c"},  // the last value counts
        {"", "!Sign-in reply did not match this request. Try again."},
        {"code=c&state=s", "!Sign-in reply did not match this request. Try again."},
        {"state=S", "!Sign-in reply had no code. Try again."},
        {"error=access_denied&state=S", "!Sign-in was cancelled."},
        {"error=server_error&error_description=Try+later&state=S", "!Microsoft sign-in failed: server_error Try later"},
        {"error=temporarily_unavailable&state=S", "!Microsoft sign-in failed: temporarily_unavailable "},
        // An error with a foreign state is somebody else's request: it cannot end the sign-in with its text.
        {"error=access_denied", "!Sign-in reply did not match this request. Try again."},
        {"error=x&error_description=Click+here&state=W", "!Sign-in reply did not match this request. Try again."},
        {"code=c&state=S#frag", "c"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        auto outcome = redirect_outcome(query_pairs(c.query), "S");
        EXPECT_EQ(outcome ? *outcome : "!" + outcome.error().text(), c.outcome);
    }
}

TEST(RedirectPage, HeadAndLength) {
    std::string reply = redirect_page(200, ok_text);
    auto split = reply.find("\r\n\r\n");
    std::string page = reply.substr(split + 4);
    // 258 bytes come before the text, and the closing p and body tags take 11 after it. With the
    // 81 characters of ok_text the body is 350 bytes, and Content-Length must count just those,
    // without the head.
    EXPECT_EQ(page.size(), 258 + ok_text.size() + 11);
    EXPECT_EQ(reply.substr(0, split + 4),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n"
              "Content-Length: " +
                  std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(page.starts_with("<!doctype html><meta charset=utf-8><title>Corvanel Client</title><body style=\""));
    EXPECT_TRUE(page.ends_with(std::string(ok_text) + "</p></body>"));
    EXPECT_TRUE(redirect_page(404, "Not found").starts_with("HTTP/1.1 404 Not Found\r\n"));
}

// A listener served on a loop thread of its own; the test plays the browser.
struct Listening {
    asio::io_context loop;
    std::optional<RedirectListener> listener;
    std::future<Result<std::string>> outcome;
    std::thread thread;

    // The wait is spawned before the thread starts, because run() returns at once on a loop that
    // has no work.
    explicit Listening(RedirectWaitOptions options = {}) {
        auto opened = open_redirect_listener(loop.get_executor());
        EXPECT_TRUE(opened) << opened.error().text();
        listener.emplace(std::move(*opened));
        outcome = asio::co_spawn(loop, wait_for_sign_in_redirect(*listener, "S", options), asio::use_future);
        thread = std::thread([this] { loop.run(); });
    }
    // A test may end with the wait still pending, so stop() makes run() return first. The join
    // must follow, since destroying a std::thread that is still joinable ends the program.
    ~Listening() {
        loop.stop();
        thread.join();
    }
    int port() const { return listener->port; }
    // Waits up to 50 ms so that a wait that is ending has time to show it. The result stays in the
    // future for a later get().
    bool finished() { return outcome.wait_for(std::chrono::milliseconds(50)) == std::future_status::ready; }
};

TEST(RedirectListener, OtherPathsEmptyAndIdleConnectionsDoNotEndTheWait) {
    Listening l(RedirectWaitOptions{std::chrono::milliseconds(200)});
    EXPECT_EQ(redirect_uri(*l.listener), "http://localhost:" + std::to_string(l.port()));

    EXPECT_TRUE(browse(l.port(), get_request("/favicon.ico")).starts_with("HTTP/1.1 404 Not Found"));
    EXPECT_TRUE(browse(l.port(), get_request("/signin?code=c&state=S")).starts_with("HTTP/1.1 404"));
    {
        LoopbackClient silent(l.port());  // opens and closes without a byte
        silent.close_sending();
        EXPECT_TRUE(silent.receive_all().starts_with("HTTP/1.1 404"));
    }
    {
        LoopbackClient idle(l.port());  // sends nothing: dropped after the head timeout
        EXPECT_EQ(idle.receive_all(), "");
    }
    EXPECT_FALSE(l.finished());

    // A head that arrives in pieces, the blank line split across them.
    LoopbackClient browser(l.port());
    browser.send("GET /?code=the%20code&state=S HTTP/1.1\r\nHost: localhost\r");
    // The pause, well under the 200 ms head timeout, lets the first piece be read on its own, so
    // the end of the head has to be found across two reads.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    browser.send("\n\r\n");
    std::string reply = browser.receive_all();
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK")) << reply;
    EXPECT_TRUE(reply.ends_with(std::string(ok_text) + "</p></body>"));
    auto code = l.outcome.get();
    ASSERT_TRUE(code) << code.error().text();
    EXPECT_EQ(*code, "the code");
}

// Any local process can reach the port; only the browser's reply with this
// sign-in's state ends the wait.
TEST(RedirectListener, StrayConnectionsDoNotEndTheSignIn) {
    Listening l;
    LoopbackClient(l.port()).reset();
    {
        LoopbackClient partial(l.port());
        partial.send("GET /?code=c");
        partial.reset();
    }
    // These reach the right path, so they get the unfinished page and not a 404, yet the wait goes
    // on: the good request after the loop must still succeed.
    for (std::string query : {"code=x&state=W", "error=access_denied", "state=", ""}) {
        SCOPED_TRACE(query);
        std::string reply = browse(l.port(), get_request("/?" + query));
        EXPECT_TRUE(reply.ends_with("Sign-in did not finish. Go back to the launcher and try again.</p></body>"))
            << reply;
    }
    std::string reply = browse(l.port(), get_request("/?code=c&state=S"));
    EXPECT_TRUE(reply.ends_with(std::string(ok_text) + "</p></body>")) << reply;
    auto code = l.outcome.get();
    ASSERT_TRUE(code) << code.error().text();
    EXPECT_EQ(*code, "c");
}

TEST(RedirectListener, AnErrorReplyGetsTheUnfinishedPage) {
    Listening l;
    std::string reply = browse(l.port(), get_request("/?error=access_denied&state=S"));
    EXPECT_TRUE(reply.ends_with("Sign-in did not finish. Go back to the launcher and try again.</p></body>"));
    // The browser sees the same page as after a stray request, but here the state matched, so the
    // wait ended and the reason reaches the caller.
    EXPECT_EQ(l.outcome.get().error().text(), "Sign-in was cancelled.");
}

TEST(RedirectListener, AHeadPastTheBufferIsCut) {
    Listening l;
    std::string head = "GET /?code=c&state=S HTTP/1.1\r\nX: ";
    // The head so far is 34 bytes, so 8158 more fill it to exactly 8192. The request line at the
    // front is whole, and the listener answers from that.
    head += std::string(8192 - head.size(), 'a');  // no blank line within the buffer
    std::string reply = browse(l.port(), head);
    EXPECT_TRUE(reply.starts_with("HTTP/1.1 200 OK"));
    EXPECT_EQ(l.outcome.get().value(), "c");
}

}  // namespace
}  // namespace corvanel
