/*
 * Drives the Microsoft sign-in against the fake services, from the token request through Xbox
 * Live, XSTS and the Minecraft login to the profile. Tests change one canned reply, run the real
 * client code, and compare the resulting account, the error text or the requests the server
 * recorded. A fixed clock makes expiry times exact. Token requests and the rest of the chain are
 * separate calls, and refreshing an account uses both.
 */
#include "core/accounts/microsoft.hpp"

#include <gtest/gtest.h>

#include "core/support/system.hpp"
#include "tests/core/accounts/fake_services.hpp"

namespace corvanel {
namespace {

using testing::FakeServices;

// A fixed time in milliseconds, so expected expiry times can be written as plain sums.
constexpr std::uint64_t now = 1'700'000'000'000;

struct Chain : ::testing::Test {
    FakeServices services;
    // Declared after the services and so destroyed before them, which closes its connections
    // before the server shuts down.
    HttpClientPtr client = FakeServices::client();
    Endpoints endpoints = services.endpoints();
    WallClock clock = [] { return now; };

    // The second field has characters that need escaping in both its name and its value, so the
    // recorded body reveals how the form is encoded.
    Result<MsTokens> tokens() {
        return block_on(request_ms_tokens(*client, endpoints, {{"grant_type", "refresh_token"}, {"a b", "c/d:e"}}));
    }
    // Starts with tokens already in hand, so the fake token endpoint is not asked. The access
    // token goes to Xbox Live and the refresh token straight into the account.
    Result<Account> chain() {
        return block_on(
            sign_in_chain({"ms-access", "ms-refresh"}, *client, endpoints, std::make_shared<TaskProgress>(), clock));
    }
    // The placeholder makes an unexpected success show up as a readable mismatch instead of
    // reading an error that is not there.
    std::string error_of(const auto& result) { return result ? "(no error)" : result.error().text(); }
    // Returns the first recorded request for the path, or an empty record if there was none, in
    // which case comparisons with expected text fail.
    testing::RecordedRequest request_to(const std::string& path) {
        for (auto& r : services.server.requests())
            if (r.path == path) return r;
        return {};
    }
};

TEST_F(Chain, TokenRequestSendsTheFormAsGiven) {
    auto got = tokens();
    ASSERT_TRUE(got) << got.error().text();
    EXPECT_EQ(got->refresh_token, "ms-refresh-new");
    auto sent = request_to("/consumers/oauth2/v2.0/token");
    // A space becomes "+", a slash "%2F" and a colon "%3A", and the fields keep their order.
    EXPECT_EQ(sent.body, "grant_type=refresh_token&a+b=c%2Fd%3Ae");
    EXPECT_EQ(sent.header("Content-Type"), "application/x-www-form-urlencoded");
}

TEST_F(Chain, TokenRequestFailures) {
    // A refusal shows only the first line of the description, uses the word "error" when no code
    // is given, and leaves the end empty when there is no description. A successful reply must
    // hold both tokens, each once.
    struct Case {
        int status;
        std::string body;
        std::string error;  // a prefix of the error text
    } cases[] = {
        {400, R"({"error":"invalid_grant","error_description":"line one\r\nline two"})",
         "Microsoft sign-in refused (invalid_grant): line one"},
        {400, R"({"error_description":"why"})", "Microsoft sign-in refused (error): why"},
        {401, R"({"error":"bad"})", "Microsoft sign-in refused (bad): "},
        {500, "<html>down</html>", "unexpected reply from Microsoft sign-in: "},
        {200, R"({"access_token":"a"})", "missing field `refresh_token`"},
        {200, R"({"access_token":"a","refresh_token":"r","refresh_token":"r"})", "duplicate field `refresh_token`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        services.set(&FakeServices::token, c.status, c.body);
        std::string text = error_of(tokens());
        // Only the start is compared, because some messages end in parser detail that the table
        // does not spell out.
        EXPECT_EQ(text.substr(0, c.error.size()), c.error);
        // A prefix match would also accept trailing text, so the case without a description is
        // compared in full.
        if (c.error.ends_with("): ")) {
            EXPECT_EQ(text, c.error);  // nothing after the colon
        }
    }
    // Points the endpoint at a port where no server is expected, to get a connection error instead
    // of an HTTP reply.
    endpoints.ms_login = "https://127.0.0.1:1";
    EXPECT_TRUE(error_of(tokens()).starts_with("cannot reach Microsoft sign-in: "));
}

TEST_F(Chain, BuildsTheAccountFromEachStep) {
    auto account = chain();
    ASSERT_TRUE(account) << account.error().text();
    EXPECT_EQ(account->uuid, "uuid-1");
    EXPECT_EQ(account->name, "Steve");
    // The fake profile gives this address with http; the account holds it with https.
    EXPECT_EQ(account->skin_url, "https://textures.example/s");
    EXPECT_EQ(account->ms_refresh_token, "ms-refresh");
    EXPECT_EQ(account->mc_token, "mc-access");
    // The reply grants 86,400 seconds; the account takes 300 off, leaving 86,100 seconds, or
    // 86,100,000 milliseconds after now.
    EXPECT_EQ(account->mc_expires_ms, now + 86'100'000);

    // The site name sent to Xbox Live is the host of the configured endpoint, so the expected body
    // has to be built from the test server's address.
    std::string site = url_host(services.server.base_url());
    EXPECT_EQ(request_to("/user/authenticate").body,
              R"({"Properties":{"AuthMethod":"RPS","RpsTicket":"d=ms-access","SiteName":")" + site +
                  R"("},"RelyingParty":"http://auth.xboxlive.com","TokenType":"JWT"})");
    EXPECT_EQ(request_to("/user/authenticate").header("Accept"), "application/json");
    EXPECT_EQ(request_to("/xsts/authorize").body,
              R"({"Properties":{"SandboxId":"RETAIL","UserTokens":["xbl-token"]},)"
              R"("RelyingParty":"rp://api.minecraftservices.com/","TokenType":"JWT"})");
    // The hash comes from the Xbox Live reply, as the XSTS reply says "other", while the token
    // comes from XSTS.
    EXPECT_EQ(request_to("/authentication/login_with_xbox").body, R"({"identityToken":"XBL3.0 x=hash-1;xsts-token"})");
    EXPECT_NE(request_to("/authentication/login_with_xbox").header("Accept"), "application/json");
    EXPECT_EQ(request_to("/minecraft/profile").header("Authorization"), "Bearer mc-access");
}

TEST_F(Chain, StepFailures) {
    // Each case breaks one step and leaves the others at their working replies, so the chain gets
    // as far as that step. For XSTS, status 401 is explained through its XErr number. An XErr that
    // is text, negative or missing counts as 0, as in the case with "2148916227" in quotes. Other
    // failing statuses get the general message.
    struct Case {
        testing::FakeReply FakeServices::*step;
        int status;
        std::string body;
        std::string error;
    } cases[] = {
        {&FakeServices::xbox, 401, "{}", "Xbox Live sign-in failed: HTTP status 401 Unauthorized"},
        {&FakeServices::xbox, 200, R"({"DisplayClaims":{"xui":[{"uhs":"h"}]}})", "Xbox Live reply without a token"},
        {&FakeServices::xbox, 200, R"({"Token":"t","DisplayClaims":{"xui":[]}})",
         "Xbox Live reply without a user hash"},
        {&FakeServices::xbox, 200, R"({"Token":"t","DisplayClaims":{"xui":[{}]}})",
         "Xbox Live reply without a user hash"},
        {&FakeServices::xsts, 401, R"({"XErr":2148916233})",
         "This Microsoft account has no Xbox profile. Sign in once at xbox.com or minecraft.net, then try again."},
        {&FakeServices::xsts, 401, R"({"XErr":2148916236})",
         "This account needs adult verification on the Xbox website first."},
        {&FakeServices::xsts, 401, R"({"XErr":2148916237})",
         "This account needs adult verification on the Xbox website first."},
        {&FakeServices::xsts, 401, R"({"XErr":2148916230})", "Xbox Live refused the sign-in (XErr 2148916230)."},
        {&FakeServices::xsts, 401, R"({"XErr":"2148916227"})", "Xbox Live refused the sign-in (XErr 0)."},
        {&FakeServices::xsts, 401, R"({"XErr":-1})", "Xbox Live refused the sign-in (XErr 0)."},
        {&FakeServices::xsts, 401, "", "Xbox Live refused the sign-in (XErr 0)."},
        {&FakeServices::xsts, 503, "", "Xbox Live (XSTS) sign-in failed: HTTP status 503 Service Unavailable"},
        {&FakeServices::xsts, 200, "{}", "XSTS reply without a token"},
        {&FakeServices::login, 403, "{}",
         "Minecraft refused this app (403). The Corvanel app may not be on Mojang's allow list yet."},
        {&FakeServices::login, 500, "{}", "Minecraft sign-in failed: HTTP status 500 Internal Server Error"},
        {&FakeServices::login, 200, R"({"expires_in":5})", "Minecraft reply without a token"},
        {&FakeServices::profile, 404, "{}",
         "This account has no Minecraft profile yet. Open the official launcher or minecraft.net once to pick a name."},
        {&FakeServices::profile, 500, "{}", "cannot read the Minecraft profile: HTTP status 500 Internal Server Error"},
        {&FakeServices::profile, 200, "{}", "profile without id"},
        {&FakeServices::profile, 200, R"({"id":"i"})", "profile without name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error + " / " + c.body);
        // A new set of services per case brings back the default replies; with a shared one, a
        // broken Xbox step would also stop the cases meant for later steps.
        FakeServices fresh;
        fresh.set(c.step, c.status, c.body);
        endpoints = fresh.endpoints();
        // A client of its own, gone before its server: a connection kept alive
        // would hold the server's shutdown for its whole keep-alive time.
        HttpClientPtr case_client = FakeServices::client();
        auto result =
            block_on(sign_in_chain({"a", "r"}, *case_client, endpoints, std::make_shared<TaskProgress>(), clock));
        EXPECT_EQ(error_of(result), c.error);
    }
}

// Each service of the chain limits how often it is asked; the 429 is told
// apart, with the wait it names.
TEST_F(Chain, RateLimitsCarryTheirWait) {
    // The wait is taken from the Retry-After header, so 60 gives 60, and without the header it
    // stays empty. The kind of error is the same either way.
    struct Case {
        testing::FakeReply FakeServices::*step;
        httplib::Headers headers;
        std::string body;
        std::optional<std::uint32_t> wait_s;
        std::string outermost;
    } cases[] = {
        {&FakeServices::token,
         {{"Retry-After", "60"}},
         R"({"error":"temporarily_unavailable","error_description":"AADSTS90055: Too many requests."})",
         60,
         "Microsoft sign-in failed"},
        {&FakeServices::xbox, {{"Retry-After", "15"}}, "", 15, "Xbox Live sign-in failed"},
        {&FakeServices::xsts, {}, "", std::nullopt, "Xbox Live (XSTS) sign-in failed"},
        {&FakeServices::login,
         {},
         R"({"path":"/authentication/login_with_xbox"})",
         std::nullopt,
         "Minecraft sign-in failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outermost);
        FakeServices fresh;
        fresh.set(c.step, 429, c.body, c.headers);
        endpoints = fresh.endpoints();
        HttpClientPtr case_client = FakeServices::client();
        // The token request is not part of the chain and has to be called directly. Its result is
        // mapped to an empty account only to give both branches the same type; a rate limit error
        // passes through the map unchanged.
        auto result =
            c.step == &FakeServices::token
                ? block_on(request_ms_tokens(*case_client, endpoints, {{"grant_type", "refresh_token"}}))
                      .map([](MsTokens) { return Account{}; })
                : block_on(sign_in_chain({"a", "r"}, *case_client, endpoints, std::make_shared<TaskProgress>(), clock));
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().kind(), ErrorKind::rate_limited) << result.error().text();
        EXPECT_EQ(result.error().wait_s(), c.wait_s);
        // Only the outermost message is compared, which names the step that was limited.
        EXPECT_EQ(result.error().outermost(), c.outermost);
    }
}

TEST_F(Chain, LifetimeAndSkinRules) {
    // Lifetimes lose 300 seconds and do not go below zero: 301 leaves 1 second, so now + 1000,
    // while 100 gives now. A missing lifetime, one in quotes or one written as 1e3 counts as
    // 86,400 seconds. The skin is that of the first entry whose state is exactly "ACTIVE"; if that
    // entry has no address there is no skin, even when a later active entry has one. Skins that
    // are not a list are ignored.
    struct Case {
        std::string login;
        std::string profile;
        std::uint64_t expires;
        std::optional<std::string> skin;
    } cases[] = {
        {R"({"access_token":"m"})", R"({"id":"i","name":"n"})", now + 86'100'000, std::nullopt},
        {R"({"access_token":"m","expires_in":100})", R"({"id":"i","name":"n","skins":[]})", now, std::nullopt},
        {R"({"access_token":"m","expires_in":301})", R"({"id":"i","name":"n","skins":5})", now + 1000, std::nullopt},
        {R"({"access_token":"m","expires_in":"9"})",
         R"({"id":"i","name":"n","skins":[{"state":"INACTIVE","url":"u1"},{"state":"ACTIVE","url":"http://t/x"}]})",
         now + 86'100'000, "https://t/x"},
        {R"({"access_token":"m","expires_in":1e3})", R"({"id":"i","name":"n","skins":[{"state":"active","url":"u"}]})",
         now + 86'100'000, std::nullopt},
        {R"({"access_token":"m"})",
         R"({"id":"i","name":"n","skins":[{"state":"ACTIVE"},{"state":"ACTIVE","url":"https://t/2"}]})",
         now + 86'100'000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.login + " " + c.profile);
        // Both replies are set in every round, so no case inherits one from the case before.
        services.set(&FakeServices::login, 200, c.login);
        services.set(&FakeServices::profile, 200, c.profile);
        auto account = chain();
        ASSERT_TRUE(account) << account.error().text();
        EXPECT_EQ(account->mc_expires_ms, c.expires);
        EXPECT_EQ(account->skin_url, c.skin);
    }
}

TEST_F(Chain, RefreshUsesTheNewRefreshToken) {
    Account old{.uuid = "uuid-1", .name = "Old", .ms_refresh_token = "old-refresh", .mc_token = "old"};
    auto renewed = block_on(refresh_account(*client, endpoints, old, clock));
    ASSERT_TRUE(renewed) << renewed.error().text();
    // Each refresh can return a new refresh token, and the account must carry that one instead of
    // the token it was refreshed with.
    EXPECT_EQ(renewed->ms_refresh_token, "ms-refresh-new");
    // Only the token step is cut off now. The message asks the user to sign in again and keeps the
    // connection error as its cause.
    endpoints.ms_login = "https://127.0.0.1:1";
    auto down = block_on(refresh_account(*client, endpoints, old, clock));
    EXPECT_TRUE(error_of(down).starts_with(
        "Your Microsoft sign-in expired. Sign in again in Settings.: cannot reach Microsoft sign-in: "));
}

}  // namespace
}  // namespace corvanel
