/*
 * Checks the HTTP client against local servers: error texts and kinds, redirects, size limits,
 * time limits, TLS trust and use from several threads. Most tests register replies on a
 * TestServer, build a client through client_with and wait for one request with block_on.
 * StatusServer in its silent mode stands for a host that accepts a connection and never answers.
 * An error is a chain, with the request line outermost and the cause below it, and its kind, wait
 * and quoted words are checked apart from its text.
 */
#include "core/net/http.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "tests/support/hang_guard.hpp"
#include "tests/support/nbt_builder.hpp"
#include "tests/support/status_server.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel {
namespace {

using testing::StatusServer;
using testing::TestServer;

// A small record for fetch_json to read. Its field table follows outside the unnamed namespace.
struct Manifest {
    std::string latest;
};

}  // namespace

// A specialization has to stand in a namespace that encloses its template, so the unnamed
// namespace is closed before this and opened again after it.
template <>
inline constexpr auto fields<Manifest> = record_fields("Manifest", field("latest", &Manifest::latest, required));

namespace {

HttpClientPtr client_with(HttpClientOptions options = {}) {
    // Set whatever the caller passed, so these clients accept the test server's certificate. A
    // test that needs a client without it calls build_http_client itself.
    options.ca_file = TestServer::ca_file();
    return *build_http_client(options);
}

TEST(HttpClient, SendsTheUserAgentAndReadsBodies) {
    TestServer server;
    // The key "extra" is not in the field table, and reading must pass over it.
    server.serve("/m.json", R"({"latest":"1.21.4","extra":1})", "application/json");
    auto client = client_with();
    auto manifest = block_on(fetch_json<Manifest>(*client, server.url("/m.json")));
    ASSERT_TRUE(manifest) << manifest.error().text();
    EXPECT_EQ(manifest->latest, "1.21.4");
    // The version is part of the text, so this line changes along with the client's version.
    EXPECT_EQ(server.requests().at(0).header("User-Agent"), "corvanel-client/1.0.5 (private launcher)");
}

TEST(HttpClient, ErrorTextsNameTheRequest) {
    TestServer server;
    server.serve("/bad.json", "{\"latest\":", "application/json");
    auto client = client_with();
    auto missing = block_on(http_get_bytes(*client, server.url("/none")));
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "GET " + server.url("/none") + ": HTTP status 404 Not Found");

    auto bad = block_on(fetch_json<Manifest>(*client, server.url("/bad.json")));
    ASSERT_FALSE(bad);
    // The parser's message lies deeper in the chain and is left out of the comparison.
    EXPECT_EQ(bad.error().outermost(), "unexpected JSON from " + server.url("/bad.json"));

    // A scheme the client does not speak still fails with the request line in front, like a failed
    // transfer.
    auto unusable = block_on(http_get_bytes(*client, "ftp://127.0.0.1/x"));
    ASSERT_FALSE(unusable);
    EXPECT_EQ(unusable.error().outermost(), "GET ftp://127.0.0.1/x");
}

// Replies shaped as the services send them: the kind the page words, the wait
// a rate limit asks for, and the service's own words in a refusal.
TEST(HttpClient, FailingRepliesCarryTheirKind) {
    struct Case {
        const char* what;
        int status;
        httplib::Headers headers;
        std::string body;
        std::string content_type;
        ErrorKind kind;
        std::optional<std::uint32_t> wait_s;
        std::string said;
    };
    // The wait comes from Retry-After in seconds, or from X-Ratelimit-Reset where that is the
    // header given. A date yields no wait. The service's words are kept for refusals: from
    // description, from errorMessage or from a plain text body. The rate limit's description and
    // the body of the 404 are not passed on, so said stays empty there.
    const std::vector<Case> cases = {
        {"Modrinth failing", 500, {}, "", "text/plain", ErrorKind::service_failing, std::nullopt, ""},
        {"a gateway's page",
         502,
         {},
         "<html><body>Bad gateway</body></html>",
         "text/html",
         ErrorKind::service_failing,
         std::nullopt,
         ""},
        {"Modrinth's rate limit",
         429,
         {{"Retry-After", "42"},
          {"X-Ratelimit-Limit", "300"},
          {"X-Ratelimit-Remaining", "0"},
          {"X-Ratelimit-Reset", "42"}},
         R"({"error":"ratelimited","description":"You are being rate-limited. Please wait 42000 milliseconds. 0/300 remaining."})",
         "application/json",
         ErrorKind::rate_limited,
         42,
         ""},
        {"a rate limit with only the window's reset",
         429,
         {{"X-Ratelimit-Reset", "7"}},
         "",
         "text/plain",
         ErrorKind::rate_limited,
         7,
         ""},
        {"a rate limit that names no wait", 429, {}, "", "text/plain", ErrorKind::rate_limited, std::nullopt, ""},
        {"a rate limit with a date",
         429,
         {{"Retry-After", "Wed, 21 Oct 2026 07:28:00 GMT"}},
         "",
         "text/plain",
         ErrorKind::rate_limited,
         std::nullopt,
         ""},
        {"Fabric's unknown loader",
         400,
         {},
         "no loader version found for 0.0.1",
         "text/plain",
         ErrorKind::refused,
         std::nullopt,
         "no loader version found for 0.0.1"},
        {"Modrinth's refusal",
         400,
         {},
         R"({"error":"invalid_input","description":"Error while parsing JSON: expected value at line 1 column 1"})",
         "application/json",
         ErrorKind::refused,
         std::nullopt,
         "Error while parsing JSON: expected value at line 1 column 1"},
        {"Minecraft services' refusal",
         403,
         {},
         R"({"path":"/minecraft/profile","errorMessage":"Invalid app registration"})",
         "application/json",
         ErrorKind::refused,
         std::nullopt,
         "Invalid app registration"},
        {"a refusal without words", 403, {}, "", "text/plain", ErrorKind::refused, std::nullopt, ""},
        {"a missing file", 404, {}, "Not Found", "text/plain", ErrorKind::not_found, std::nullopt, ""},
    };
    TestServer server;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        // The case is captured by value, so the handler has its own copy of the reply. The index
        // is the path, which ties a request to its row.
        server.get("/" + std::to_string(i), [c](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            for (const auto& [name, value] : c.headers) response.set_header(name, value);
            response.set_content(c.body, c.content_type);
        });
    }
    auto client = client_with();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        auto reply = block_on(http_get_bytes(*client, server.url("/" + std::to_string(i))));
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().kind(), c.kind);
        EXPECT_EQ(reply.error().wait_s(), c.wait_s);
        EXPECT_EQ(reply.error().said(), c.said);
        // The request line and the status stay in the text, for Details.
        EXPECT_EQ(reply.error().outermost(), "GET " + server.url("/" + std::to_string(i)));
        // "HTTP status " has 12 characters and the code 3, so the first 15 are compared and the
        // reason phrase is left out. Entry 0 of the chain is the request line.
        EXPECT_EQ(reply.error().chain().at(1).substr(0, 15), "HTTP status " + std::to_string(c.status));
    }
}

TEST(HttpClient, UnreachableServicesCarryTheirKind) {
    int closed_port = 0;
    {
        // The server lives just for this block. Its port was open a moment ago and is closed now,
        // so the connection is refused at once.
        TestServer gone;
        closed_port = gone.port();
    }
    auto refused = block_on(http_get_bytes(*client_with(), "http://127.0.0.1:" + std::to_string(closed_port) + "/x"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::offline) << refused.error().text();

    // The .invalid ending is reserved and never resolves, so the failure is that of the name
    // lookup.
    auto unknown_host = block_on(http_get_bytes(*client_with(), "http://no-such-host.invalid/x"));
    ASSERT_FALSE(unknown_host);
    EXPECT_EQ(unknown_host.error().kind(), ErrorKind::offline) << unknown_host.error().text();

    // The connection succeeds here and no reply follows, so the 300 ms limit ends the request.
    // That must be told apart from being offline.
    StatusServer silent("", StatusServer::Mode::silent);
    HttpClientOptions options;
    options.request_timeout = std::chrono::milliseconds(300);
    auto late = block_on(http_get_bytes(*client_with(options), "http://" + silent.address() + "/x"));
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().kind(), ErrorKind::timed_out) << late.error().text();
}

TEST(HttpClient, FollowsAtMostTenRedirectsAndOnlyToWebAddresses) {
    TestServer server;
    auto hop = [&](int from, int to) {
        server.get("/r" + std::to_string(from), [to](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/r" + std::to_string(to));
        });
    };
    // /r0 to /r9 each send the client one further, which makes ten redirects before /r10 answers.
    for (int i = 0; i < 10; ++i) hop(i, i + 1);
    server.serve("/r10", "ten");
    server.get("/to-file", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("file:///etc/passwd");
    });
    auto client = client_with();
    EXPECT_EQ(*block_on(http_get_bytes(*client, server.url("/r0"))), "ten");

    // Turns /r10 from an answer into an eleventh redirect, one more than the client follows.
    hop(10, 11);
    server.serve("/r11", "eleven");
    auto too_many = block_on(http_get_bytes(*client, server.url("/r0")));
    ASSERT_FALSE(too_many);
    EXPECT_NE(too_many.error().text().find("redirect"), std::string::npos) << too_many.error().text();

    // The redirect to a file address has to fail and not return the content of a local file.
    EXPECT_FALSE(block_on(http_get_bytes(*client, server.url("/to-file"))));
}

// A body that never ends: chunks until the client goes away (or, for a
// client that reads without a bound, 32 MiB, so the test itself still ends).
void serve_endless(TestServer& server, const std::string& path) {
    server.get(path, [](const httplib::Request&, httplib::Response& response) {
        // Counts the bytes of one reply. The provider runs after the handler has returned, so the
        // count is shared with it on the heap.
        auto sent = std::make_shared<std::size_t>(0);
        response.set_chunked_content_provider("application/json", [sent](std::size_t, httplib::DataSink& sink) {
            // Spaces are valid before a JSON value, so the content gives no reason to stop early.
            // Only the size does.
            static const std::string chunk(64 * 1024, ' ');
            if (*sent >= 32 * mebibyte || !sink.write(chunk.data(), chunk.size())) return false;
            *sent += chunk.size();
            return true;
        });
    });
}

TEST(HttpClient, ABodyPastItsLimitFailsTheRequestCountedAfterDecoding) {
    TestServer server;
    // About 16 KiB on the wire, 16 MiB decoded.
    std::string bomb = testing::gzip(std::string(16 * mebibyte, '\0'));
    server.get("/bomb", [&bomb](const httplib::Request&, httplib::Response& response) {
        response.set_header("Content-Encoding", "gzip");
        response.set_content(bomb, "application/json");
    });
    serve_endless(server, "/endless");
    server.serve("/1000", std::string(1000, 'x'));
    server.serve("/1001", std::string(1001, 'x'));
    auto client = client_with();
    std::string host = "127.0.0.1:" + std::to_string(server.port());
    // The limit itself is still allowed: 1000 bytes pass at a limit of 1000 and 1001 fail. The
    // unit in the message follows the limit, with 8 MiB in one case and plain bytes in the other.
    struct Case {
        std::string path;
        std::uint64_t max_body;
        std::string error;  // empty: the whole body arrives
    } cases[] = {
        {"/bomb", api_reply_limit, host + " sent a reply too large to read (more than 8 MiB)"},
        {"/endless", api_reply_limit, host + " sent a reply too large to read (more than 8 MiB)"},
        {"/1000", 1000, ""},
        {"/1001", 1000, host + " sent a reply too large to read (more than 1000 bytes)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto body = block_on(http_get_bytes(*client, server.url(c.path), c.max_body));
        if (c.error.empty()) {
            ASSERT_TRUE(body) << body.error().text();
            EXPECT_EQ(body->size(), 1000u);
        } else {
            ASSERT_FALSE(body) << body->size() << " bytes read";
            EXPECT_EQ(body.error().text(), "GET " + server.url(c.path) + ": " + c.error);
        }
    }
    // A request that keeps a cut reply still fails on a body past its limit.
    HttpRequest kept;
    kept.url = server.url("/bomb");
    kept.keep_cut_reply = true;
    auto reply = block_on(client->request(kept));
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text(), host + " sent a reply too large to read (more than 8 MiB)");
}

TEST(HttpClient, ARedirectNeverLeavesHttps) {
    TestServer secure(TestServer::Tls::on);
    TestServer plain;
    plain.serve("/doc", "changed on the way");
    secure.serve("/doc", "secure");
    // The target is an absolute address on the plain server, so following it would leave https.
    secure.get("/to-plain", [&plain](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain.url("/doc"));
    });
    secure.get("/to-secure", [&secure](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(secure.url("/doc"));
    });
    // The other direction, from http to https, is allowed.
    plain.get("/up", [&secure](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(secure.url("/doc"));
    });
    auto client = client_with();
    auto refused = block_on(http_get_bytes(*client, secure.url("/to-plain")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "GET " + secure.url("/to-plain") + ": redirected to an insecure address: " + plain.url("/doc"));
    // No hit on the plain server shows that the address is judged before a request is sent to it,
    // not after the reply has arrived.
    EXPECT_EQ(plain.hits("/doc"), 0);
    EXPECT_EQ(*block_on(http_get_bytes(*client, secure.url("/to-secure"))), "secure");
    EXPECT_EQ(*block_on(http_get_bytes(*client, plain.url("/up"))), "secure");
}

TEST(HttpClient, TimesOutAWholeRequest) {
    TestServer server;
    server.get("/slow", [](const httplib::Request&, httplib::Response& response) {
        // Much longer than the 200 ms the client allows. The connection is made at once, so it is
        // the limit on the whole request that ends it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        response.set_content("late", "text/plain");
    });
    HttpClientOptions options;
    options.request_timeout = std::chrono::milliseconds(200);
    auto slow = block_on(http_get_bytes(*client_with(options), server.url("/slow")));
    ASSERT_FALSE(slow);
    EXPECT_NE(slow.error().text().find("timed out"), std::string::npos) << slow.error().text();
}

TEST(HttpClient, HttpsTrustsTheConfiguredCaAndNothingElse) {
    TestServer server(TestServer::Tls::on);
    server.serve("/ok", "secure");
    EXPECT_EQ(*block_on(http_get_bytes(*client_with(), server.url("/ok"))), "secure");

    // No ca_file is set, so the test server's certificate has no known issuer and the same address
    // has to fail.
    HttpClientOptions untrusting;
    auto plain = *build_http_client(untrusting);
    auto refused = block_on(http_get_bytes(*plain, server.url("/ok")));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().outermost(), "GET " + server.url("/ok"));
}

// The test CA's folder holds private keys: a test process that made it
// removes it when it exits.
TEST(TestServerCa, TheFolderGoesWithTheProcessThatMadeIt) {
    testing::TempDir tmp;
    // Runs this test program again as a child with an empty TMPDIR, because the folder is removed
    // at process exit and that cannot be watched from inside. The filter picks the HTTPS test,
    // which makes the CA, so a change of that test's name has to be repeated here.
    std::string command = "TMPDIR='" + tmp.path().string() + "' '" +
                          std::filesystem::read_symlink("/proc/self/exe").string() +
                          "' --gtest_filter=HttpClient.HttpsTrustsTheConfiguredCaAndNothingElse >/dev/null 2>&1";
    // Without a successful run of the child, an empty folder would prove nothing.
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(tmp.path())) left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{});
}

TEST(HttpClient, SharedBetweenThreads) {
    TestServer server;
    server.serve("/x", "x");
    auto client = client_with();
    std::vector<std::thread> threads;
    // Eight threads with ten requests each make 80. The count is atomic because the threads raise
    // it together while they share one client.
    std::atomic<int> ok{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < 10; ++n)
                if (block_on(http_get_bytes(*client, server.url("/x")))) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 80);
}

TEST(HttpClient, AHostThatNeverFinishesTlsHoldsNoRequestBehindAnother) {
    // Accepts, reads the greeting and never answers it.
    auto stalling = std::make_unique<StatusServer>("", StatusServer::Mode::silent);
    std::string url = "https://" + stalling->address() + "/search";
    HttpClientOptions options;
    options.connect_timeout = std::chrono::minutes(10);  // only the hang guard may end a stuck wait
    auto client = client_with(options);
    constexpr std::size_t requests = 6;
    // The slots exist before the threads start and a thread writes just its own, so no lock is
    // needed. The preset "not ended" would show a request that never stored its outcome.
    std::vector<Result<std::string>> outcomes(requests, fail("not ended"));
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < requests; ++i)
        threads.emplace_back([&, i] { outcomes[i] = block_on(http_get_bytes(*client, url)); });
    // Each request opens its own connection while the others are still stuck.
    EXPECT_TRUE(testing::wait_until([&] { return stalling->first_reads().size() == requests; }))
        << stalling->first_reads().size() << " connections";
    // Reached even if the wait above failed, as EXPECT does not return from the test. The threads
    // are thus released and joined in either case.
    stalling.reset();  // every handshake ends with the connection
    for (auto& thread : threads) thread.join();
    for (const auto& outcome : outcomes) {
        ASSERT_FALSE(outcome);
        // The requests have to end because their connection was lost. Being cancelled would mean
        // that something else had ended them.
        EXPECT_NE(outcome.error().kind(), ErrorKind::cancelled) << outcome.error().text();
        EXPECT_NE(outcome.error().text(), "not ended");
    }
}

}  // namespace
}  // namespace corvanel
