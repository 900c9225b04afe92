/*
 * Checks how the app talks to its online service: which saved token it picks for the active
 * player, how the request is put together, and how replies and failures turn into a value or one
 * sentence. Each test arranges an `OnlineWorld` with accounts, token files and a scripted service,
 * then calls `identity` for the token alone or `request` for the whole path. The world's log shows
 * what reached the service, including that nothing was sent when no token could be found.
 */
#include "app/online/client.hpp"

#include <gtest/gtest.h>

#include "core/online/identity.hpp"
#include "tests/app/online/online_world.hpp"

namespace corvanel {
namespace {

using testing::failure_of;
using testing::hour_ms;
using testing::OnlineWorld;
using testing::player_uuid;

const std::string sign_in_text(online_sign_in_text);
const std::string play_once_text(online_play_once_text);

// Both helpers work on the app inside `world`, so whatever a test changes there holds from its
// next call on.
class OnlineClient : public ::testing::Test {
protected:
    Result<std::string> identity() { return load_online_identity(world.harness.app); }
    // Runs the asynchronous request to its end, so the tests can treat it like an ordinary call.
    Result<Json> request(std::string method, std::string path, std::optional<Json> body = std::nullopt) {
        return block_on(online_request(world.harness.app, std::move(method), std::move(path), std::move(body)));
    }
    OnlineWorld world;
};

TEST_F(OnlineClient, WithoutTheActiveAccountTheSignInMessage) {
    // A usable token is on disk from the start, so the failures below can only come from the
    // missing account.
    world.give_token("main", "tok", 5 * hour_ms);
    EXPECT_EQ(failure_of(identity()), sign_in_text) << "no accounts at all";
    {
        // Held while the accounts change, and released at the end of the block before `identity`
        // reads them.
        std::lock_guard guard(world.harness.app.accounts_lock);
        world.harness.app.accounts.accounts.push_back(Account{player_uuid, "Q", std::nullopt, "r", "m", 0});
        world.harness.app.accounts.active = "someone-else";
    }
    EXPECT_EQ(failure_of(identity()), sign_in_text) << "active names no stored account";
    EXPECT_EQ(failure_of(request("GET", "/v1/friends")), sign_in_text);
    EXPECT_TRUE(world.online.log().empty());
}

// Dashes are dropped wherever they stand and letters lowered; 32 characters then get their dashes
// back in the usual places. "AB-CD" leaves four, so it stays "abcd".
TEST_F(OnlineClient, TheKeyIsTheLowercaseDashedUuid) {
    EXPECT_EQ(online_identity_key("0A1B2C3D4E5F60718293A4B5C6D7E8F9"), player_uuid);
    EXPECT_EQ(online_identity_key("0a1b2c3d-4e5f-6071-8293-a4b5c6d7e8f9"), player_uuid);
    EXPECT_EQ(online_identity_key("0a-1b2c3d4e5f60718293a4b5c6d7e8f9"), player_uuid);
    EXPECT_EQ(online_identity_key("AB-CD"), "abcd") << "other lengths stay undashed";
    // The bytes C3 84 are "Ä" and C3 A4 are "ä"; lowering ASCII letters alone would leave the
    // first unchanged.
    EXPECT_EQ(online_identity_key("\xC3\x84-x"), "\xC3\xA4x") << "full Unicode lower case";

    for (std::string stored : {"0A1B2C3D4E5F60718293A4B5C6D7E8F9", "0a1b2c3d4e5f60718293a4b5c6d7e8f9"}) {
        SCOPED_TRACE(stored);
        // A fresh world for each spelling, so the account and token of the previous round cannot
        // answer for this one.
        OnlineWorld other;
        other.sign_in(stored);
        other.give_token("main", "tok", 5 * hour_ms);
        EXPECT_EQ(load_online_identity(other.harness.app), "tok");
    }
}

// The winner sits in the middle instance, so neither the first nor the last folder would do. The
// third token has 59 minutes left.
TEST_F(OnlineClient, TheTokenValidLongestIsSent) {
    world.sign_in();
    world.give_token("a", "two-hours", 2 * hour_ms);
    world.give_token("b", "five-hours", 5 * hour_ms);
    world.give_token("c", "soon", 59 * 60'000);
    EXPECT_EQ(identity(), "five-hours");
    ASSERT_TRUE(request("GET", "/v1/friends"));
    auto log = world.online.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].header("Authorization"), "Bearer five-hours");
}

TEST_F(OnlineClient, UnusableEntriesAreSkipped) {
    world.sign_in();
    // The start of the file up to the player's entry; each case below adds the entry and the
    // closing brace.
    const std::string key = R"({")" + player_uuid + R"(":)";
    const std::string soon = std::to_string(testing::online_now_ms + 59 * 60'000);
    const std::string later = std::to_string(testing::online_now_ms + 2 * hour_ms);
    // Each text spoils one thing: too little time left, an expiry written as a fraction or
    // exponent, one beyond the i64 range, a token that is a number, an expiry that is text,
    // another player's key, a list around the object, or no JSON.
    const std::string cases[] = {
        key + R"({"token":"t","expires":)" + soon + "}}",  // expires within the hour
        key + R"({"token":"t","expires":1.7e12}})",
        key + R"({"token":"t","expires":1700007200000.0}})",
        key + R"({"token":"t","expires":9223372036854775808}})",  // 2^63
        key + R"({"token":5,"expires":)" + later + "}}",
        key + R"({"token":"t","expires":")" + later + R"("}})",
        R"({"someone-else":{"token":"t","expires":)" + later + "}}",
        "[" + key + R"({"token":"t","expires":)" + later + "}}]",
        "not json",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        // Replaces the previous case's file, so one entry at a time is judged.
        world.write_online_json("main", text);
        EXPECT_EQ(failure_of(identity()), play_once_text);
    }
    // A plain file among the instances and an instance without a config folder must not stop the
    // search.
    testing::write_text(world.data / "instances" / "a-file", "x");
    fs::create_directories(world.data / "instances" / "no-config");
    world.write_online_json("main", key + R"({"token":"t","expires":9223372036854775807,"more":1}})");
    EXPECT_EQ(identity(), "t") << "the largest i64 is usable; stray entries are skipped";
}

TEST_F(OnlineClient, RepliesBecomeValuesOrOneSentence) {
    world.connect();
    using Scripted = testing::FakeOnline::Scripted;
    struct Case {
        Scripted reply;
        Result<Json> expected;
    };
    // A success without a usable body is null, not a failure. An error uses the service's own
    // sentence when the body has "error" as text, and the status line otherwise. With the third
    // field set, even a well-formed body is not used: 200 gives null and 503 falls back to its
    // status.
    const Case cases[] = {
        {{204, ""}, Json(nullptr)},
        {{200, R"({"friends":[1]})"}, Json{{"friends", {1}}}},
        {{200, "<html>"}, Json(nullptr)},
        {{200, R"({"friends":[1,2,3,4,5,6,7,8,9]})", true}, Json(nullptr)},
        {{404, R"({"error":"No such player."})"}, fail("No such player.", ErrorKind::not_found)},
        {{500, "<html>oops</html>", false, "text/html"},
         fail("The online service said 500 Internal Server Error.", ErrorKind::service_failing)},
        {{400, R"({"error":{"code":1}})"}, fail("The online service said 400 Bad Request.", ErrorKind::refused)},
        {{599, "{}"}, fail("The online service said 599 <unknown status code>.", ErrorKind::service_failing)},
        {{503, R"({"error":"Down for a while."})", true},
         fail("The online service said 503 Service Unavailable.", ErrorKind::service_failing)},
        {{429, R"({"error":"Slow down."})"}, fail("Slow down.", ErrorKind::rate_limited)},
        {{403, R"({"error":"You are not friends."})"},
         fail(std::move(Error("You are not friends.", ErrorKind::refused).set_said("You are not friends.")))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.reply.status) + " " + c.reply.body);
        world.online.script("GET", "/v1/friends", c.reply);
        // Compares the complete result, so a wrong kind fails as well as a wrong sentence.
        EXPECT_EQ(request("GET", "/v1/friends"), c.expected);
    }
}

// The body has no spaces between its parts, while the space inside "u 1" is kept.
TEST_F(OnlineClient, APostCarriesTheTokenAndCompactJson) {
    world.connect();
    ASSERT_TRUE(request("POST", "/v1/friends/accept", Json{{"uuid", "u 1"}}));
    auto log = world.online.log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].method, "POST");
    EXPECT_EQ(log[0].header("Authorization"), "Bearer tok-main");
    EXPECT_EQ(log[0].header("Content-Type"), "application/json");
    EXPECT_EQ(log[0].body, R"({"uuid":"u 1"})");
    EXPECT_EQ(log[0].header("User-Agent"), "corvanel-client/1.0.5 (private launcher)");
}

TEST_F(OnlineClient, TheBaseAndPathAreJoinedAsTheyAre) {
    world.connect();
    // The slash at the end is not merged with the path's own, which gives "//v1/friends".
    world.harness.app.endpoints.online_base = world.online.base() + "/";
    (void)request("GET", "/v1/friends");
    ASSERT_EQ(world.online.log().size(), 1u);
    EXPECT_EQ(world.online.log()[0].path, "//v1/friends");

    // CORVANEL_ONLINE wins over the build's address.
    world.harness.app.endpoints.online_base = "https://online.corvanel.invalid";
    std::string base = world.online.base();
    // Answers for one variable and reports others as unset. The configured address ends in
    // ".invalid", a name reserved never to resolve, so a reply proves that the variable was used.
    world.harness.app.env = [base](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "CORVANEL_ONLINE") return base;
        return std::nullopt;
    };
    EXPECT_TRUE(request("GET", "/v1/shares?x=1"));
    EXPECT_EQ(world.online.log().back().path, "/v1/shares");
    EXPECT_EQ(world.online.log().back().query, "x=1");
}

TEST_F(OnlineClient, AnUnreachableServiceIsNamedWithoutTheToken) {
    world.connect();
    const std::string prefix = "Corvanel's online service is not reachable: ";
    // Two closed ports and a base that is no address at all. All three share the opening sentence,
    // but the kind is checked for the two real addresses alone.
    for (std::string base : {"https://127.0.0.1:1", "no scheme at all", "http://127.0.0.1:1"}) {
        SCOPED_TRACE(base);
        world.harness.app.endpoints.online_base = base;
        auto reply = request("GET", "/v1/friends");
        ASSERT_FALSE(reply);
        EXPECT_TRUE(reply.error().text().starts_with(prefix)) << reply.error().text();
        EXPECT_EQ(reply.error().text().find("tok-main"), std::string::npos);
        if (base.starts_with("http")) {
            EXPECT_EQ(reply.error().kind(), ErrorKind::offline);
        }
    }
}

// A redirect to another port is followed, but the Authorization header stays behind.
TEST_F(OnlineClient, ARedirectElsewhereCarriesNoToken) {
    world.connect();
    testing::TestServer elsewhere(testing::TestServer::Tls::on);
    elsewhere.serve("/landing", R"({"moved":true})", "application/json");
    std::string target = elsewhere.url("/landing");
    // The handler keeps its own copy of `target`, so assigning the plain address further down does
    // not change this redirect.
    world.online.server.get(
        "/v1/moved", [target](const httplib::Request&, httplib::Response& response) { response.set_redirect(target); });
    EXPECT_EQ(request("GET", "/v1/moved"), (Json{{"moved", true}}));
    ASSERT_EQ(elsewhere.requests().size(), 1u);
    EXPECT_EQ(elsewhere.requests()[0].header("Authorization"), "") << "another port is another host";

    // Never from https down to plain http.
    testing::TestServer plain;
    plain.serve("/landing", "{}", "application/json");
    target = plain.url("/landing");
    world.online.server.get(
        "/v1/down", [target](const httplib::Request&, httplib::Response& response) { response.set_redirect(target); });
    auto reply = request("GET", "/v1/down");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().text().starts_with("Corvanel's online service is not reachable: "))
        << reply.error().text();
    // The failure comes before the plain server is contacted, so it sees no request at all.
    EXPECT_TRUE(plain.requests().empty());
}

}  // namespace
}  // namespace corvanel
