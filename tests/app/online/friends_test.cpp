/*
 * Exercises the friends commands end to end against loopback servers. A friends_get call takes the
 * friend lists and then the shares from the online service fake, and adds to the people in the
 * lists a skin address looked up at a session server. The tests script both servers, make the
 * call, then compare the reply and the requests the servers recorded. Skin lookups go through a
 * cache whose clock the fixture replaces, so tests move time by hand. A test that wants an online
 * reply has to call connect() first, because without an account and a token the commands stop
 * before sending anything.
 */
#include "app/online/friends.hpp"

#include <gtest/gtest.h>

#include "core/online/identity.hpp"

#include <atomic>
#include <thread>

#include "core/online/skins.hpp"
#include "core/support/minisign.hpp"
#include "tests/app/online/online_world.hpp"
#include "tests/support/hang_guard.hpp"

namespace corvanel {
namespace {

using testing::failure_of;
using testing::OnlineWorld;
using testing::TestServer;

// A profile reply whose textures property names this skin address.
std::string profile_with_skin(const std::string& url) {
    Json textures = {{"textures", {{"SKIN", {{"url", url}}}}}};
    // The value is the textures object as JSON text in base64, so a reader has to parse JSON,
    // decode, then parse JSON again. Json::array keeps the one-entry list an array, where bare
    // braces around a single element could collapse into the object.
    Json profile = {{"id", "x"},
                    {"properties", Json::array({{{"name", "textures"}, {"value", encode_base64(textures.dump())}}})}};
    return profile.dump();
}

// Members are destroyed in reverse order, so the session server, declared before the world,
// outlives the HTTP client that keeps connections to it.
class Friends : public ::testing::Test {
protected:
    // Points skin lookups at the local session server and gives the cache the fixture's clock. The
    // lambda captures this and reads now at every call, so a later change to now takes effect at
    // once.
    void SetUp() override {
        world.harness.app.endpoints.session_server = session.base_url();
        world.harness.app.friend_skins->now = [this] { return now; };
    }

    // The session server answers this profile for the UUID.
    void profile(const std::string& uuid, std::string body) {
        // Serving a UUID again replaces its earlier answer, which the cache test uses to tell a
        // cached address from a fresh one.
        session.serve("/session/minecraft/profile/" + uuid, std::move(body), "application/json");
    }
    int profile_hits(const std::string& uuid) { return session.hits("/session/minecraft/profile/" + uuid); }

    TestServer session{TestServer::Tls::on, 64};  // serves far more than one batch's lookups at once
    OnlineWorld world;
    // Tests add to this instead of sleeping, so an hour of cache age costs no real time.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
};

// The two missing pieces are told apart: no account asks for a sign-in, and an account without a
// token asks to play once. For friends_get this is a successful reply with connected false, while
// friend_request fails with the same text.
TEST_F(Friends, WithoutAnIdentityNotConnected) {
    EXPECT_EQ(world.harness.call("friends_get"),
              (Json{{"connected", false}, {"why", std::string(online_sign_in_text)}}));
    world.sign_in();
    EXPECT_EQ(world.harness.call("friends_get"),
              (Json{{"connected", false}, {"why", std::string(online_play_once_text)}}));
    EXPECT_EQ(failure_of(world.harness.call("friend_request", Json{{"name", "x"}})),
              std::string(online_play_once_text));
    // Neither state sent the service a request.
    EXPECT_TRUE(world.online.log().empty());
}

TEST_F(Friends, AServiceThatIsDownFailsTheCall) {
    world.connect();
    // Nothing is expected to listen on port 1, so connecting fails without a wait.
    world.harness.app.endpoints.online_base = "https://127.0.0.1:1";
    auto reply = world.harness.call("friends_get");
    ASSERT_FALSE(reply);
    EXPECT_TRUE(reply.error().starts_with("Corvanel's online service is not reachable: ")) << reply.error();

    world.harness.app.endpoints.online_base = world.online.base();
    // Shares are fetched after the friends, so this failure comes late in the call. It must still
    // fail the whole reply, with the text taken from the body's error member.
    world.online.reply_json("GET", "/v1/shares", {{"error", "Shares are resting."}}, 503);
    EXPECT_EQ(failure_of(world.harness.call("friends_get")), "Shares are resting.") << "no partial reply";
}

// One reply mixes well-formed and odd entries. UUID a stands in two lists, b has no profile, one
// friend has no UUID, and 7 and null are not objects at all.
TEST_F(Friends, ListsGetSkinsAndSharesPassThrough) {
    world.connect();
    const std::string a = "aaaaaaaa-0000-0000-0000-000000000001";
    const std::string b = "bbbbbbbb-0000-0000-0000-000000000002";
    profile(a, profile_with_skin("http://textures.example/skin/http://a"));
    session.get("/session/minecraft/profile/" + b,
                [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    // The incoming list is left out on purpose and must come back as null, while the unknown
    // member extra must not come back at all.
    world.online.reply_json("GET", "/v1/friends",
                            {{"friends",
                              {{{"uuid", a}, {"name", "A"}, {"online", true}, {"lastSeen", 5}},
                               {{"uuid", b}, {"name", "B"}},
                               {{"name", "no uuid"}},
                               7}},
                             {"outgoing", {{{"uuid", a}, {"created", 9}}, nullptr}},
                             {"extra", 1}});
    world.online.reply_json("GET", "/v1/shares", {{"shares", Json::array({{{"kind", "pack"}, {"id", "s1"}}})}});

    auto reply = world.harness.call("friends_get");
    ASSERT_TRUE(reply) << reply.error();
    // A generic value: every object's members in byte order, the added skin among them.
    const std::string skin = "https://textures.example/skin/http://a";
    // A skin that can't be found is an explicit null, not a missing member. The number 7 passes
    // through untouched, but the null entry in outgoing becomes an object holding just a null
    // skin.
    Json expected = {
        {"connected", true},
        {"friends",
         {{{"lastSeen", 5}, {"name", "A"}, {"online", true}, {"skin", skin}, {"uuid", a}},
          {{"name", "B"}, {"skin", nullptr}, {"uuid", b}},
          {{"name", "no uuid"}, {"skin", nullptr}},
          7}},
        {"incoming", nullptr},
        {"outgoing", {{{"created", 9}, {"skin", skin}, {"uuid", a}}, {{"skin", nullptr}}}},
        {"shares", Json::array({{{"id", "s1"}, {"kind", "pack"}}})},
    };
    // Comparing the dumped text instead of the values also fixes the order of the members.
    EXPECT_EQ(reply->dump(), expected.dump());
    EXPECT_EQ(profile_hits(a), 1) << "one lookup per distinct UUID";
    auto log = world.online.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].path, "/v1/friends");
    EXPECT_EQ(log[1].path, "/v1/shares");
    // The session server is a different host from the online service, so the player's token must
    // not travel to it.
    for (const auto& request : session.requests()) EXPECT_EQ(request.header("Authorization"), "");
}

// An empty body and a body that is an array instead of an object both count as having no lists.
// The lists are null rather than empty arrays, and with nobody listed there is no UUID to look up.
TEST_F(Friends, AnEmptyReplyHasNoListsAndNoLookups) {
    world.connect();
    world.online.script("GET", "/v1/friends", {200, ""});
    world.online.script("GET", "/v1/shares", {200, "[]"});
    EXPECT_EQ(world.harness.call("friends_get"), (Json{{"connected", true},
                                                       {"friends", nullptr},
                                                       {"incoming", nullptr},
                                                       {"outgoing", nullptr},
                                                       {"shares", nullptr}}));
    EXPECT_TRUE(session.requests().empty());
}

TEST_F(Friends, ProfilesWithoutAUsableSkinGiveNone) {
    // This text is 42 bytes long, a multiple of three, which base64 encodes without padding. The
    // loop adds one space to make 43, so the encoding ends in two '=' signs and JSON parsing
    // ignores the space.
    std::string inner = R"({"textures":{"SKIN":{"url":"http://t/1"}}})";
    while (inner.size() % 3 == 0) inner += " ";  // so that the text ends in padding
    std::string good = encode_base64(inner);
    std::string unpadded = good.substr(0, good.find('='));
    // The value is a Json rather than a string so that a case can pass a number, and the name can
    // be changed to show that it is matched with its case.
    auto property = [](const Json& value, const std::string& name = "textures") {
        return Json{{"properties", Json::array({{{"name", name}, {"value", value}}})}}.dump();
    };
    struct Case {
        std::string body;
        std::optional<std::string> skin;
    };
    const Case cases[] = {
        {property(good), "https://t/1"},
        {property(encode_base64(R"({"textures":{"SKIN":{"url":"ftp://x http://y"}}})")), "ftp://x https://y"},
        {"", std::nullopt},
        {R"({"properties":{}})", std::nullopt},
        {property(good, "Textures"), std::nullopt},
        {property(7), std::nullopt},
        {property(unpadded), std::nullopt},
        {property("QR=="), std::nullopt},  // unused bits set: not canonical
        {property(encode_base64(R"({"textures":{}})")), std::nullopt},
        {property(encode_base64(R"({"textures":{"SKIN":{"url":5}}})")), std::nullopt},
        {property(encode_base64("not json")), std::nullopt},
        // A later "textures" entry is not tried.
        {Json{{"properties", {{{"name", "textures"}, {"value", 1}}, {{"name", "textures"}, {"value", good}}}}}.dump(),
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(skin_url_from_profile(c.body), c.skin);
    }
}

// The first lookup fills the cache. At 59 minutes the old address is still served without a
// request, and at 61 minutes the server is asked again, which starts a new hour for the new
// address.
TEST_F(Friends, AnHourOfCacheThenANewLookup) {
    const std::string uuid = "cafe";
    profile(uuid, profile_with_skin("https://t/old"));
    // Calls the lookup directly instead of through friends_get, so no sign-in or friends list is
    // needed.
    auto lookup = [&] {
        return block_on(friend_skin_lookup(world.harness.app.http_client, session.base_url(),
                                           world.harness.app.friend_skins, uuid));
    };
    EXPECT_EQ(lookup(), "https://t/old");
    profile(uuid, profile_with_skin("https://t/new"));
    now += std::chrono::minutes(59);
    EXPECT_EQ(lookup(), "https://t/old");
    EXPECT_EQ(profile_hits(uuid), 1);
    now += std::chrono::minutes(2);
    EXPECT_EQ(lookup(), "https://t/new");
    EXPECT_EQ(profile_hits(uuid), 2);

    // Counted from the second lookup, this is past the hour again, so the failing answer below is
    // really requested.
    now += std::chrono::minutes(61);
    session.get("/session/minecraft/profile/" + uuid,
                [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
    EXPECT_EQ(lookup(), std::nullopt) << "a failed refresh gives none, though an old address is cached";
}

// Two hundred friends give far more work than the limit, so a missing limit would show in the
// highest number of handlers running at once.
TEST_F(Friends, AtMostSixteenLookupsInFlight) {
    world.connect();
    std::atomic<int> in_flight{0};
    std::atomic<int> most{0};
    Json friends = Json::array();
    for (int i = 0; i < 200; ++i) {
        std::string uuid = "friend-" + std::to_string(i);
        friends.push_back({{"uuid", uuid}});
        // The UUID is captured by value because the loop's string is gone by the time a request
        // arrives.
        session.get("/session/minecraft/profile/" + uuid,
                    [&in_flight, &most, uuid](const httplib::Request&, httplib::Response& response) {
                        int now_in = ++in_flight;
                        // Raises the shared maximum without a lock. A failed exchange reloads
                        // seen, so the loop ends once this thread has stored its count or another
                        // has stored one at least as high.
                        for (int seen = most.load(); now_in > seen && !most.compare_exchange_weak(seen, now_in);) {
                        }
                        // Held until two ran side by side once, however slowly they start.
                        testing::wait_until([&most] { return most >= 2; }, std::chrono::milliseconds(1));
                        // Counted out before the reply is sent. Otherwise the client could start
                        // its next lookup while this one still counted, and the test could see 17
                        // where 16 were in flight.
                        --in_flight;
                        response.set_content(profile_with_skin("https://t/" + uuid), "application/json");
                    });
    }
    world.online.reply_json("GET", "/v1/friends", {{"friends", friends}});
    auto reply = world.harness.call("friends_get", Json::object());
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ((*reply)["friends"].size(), 200u);
    // Lookups finish in no fixed order, so this checks that every skin went to the friend it
    // belongs to.
    for (const auto& person : (*reply)["friends"])
        EXPECT_EQ(person["skin"], "https://t/" + person["uuid"].get<std::string>());
    EXPECT_LE(most.load(), 16);
    EXPECT_GE(most.load(), 2) << "lookups run side by side";
    EXPECT_EQ(session.requests().size(), 200u);
}

// The name keeps its outer spaces on the way out, and replies come back as they are, even an array
// where an object might be expected.
TEST_F(Friends, FriendActionsSendTheArgumentUnchanged) {
    world.connect();
    world.online.reply_json("POST", "/v1/friends/request", {{"status", "friends"}, {"name", "Quill"}});
    EXPECT_EQ(world.harness.call("friend_request", Json{{"name", " Quill moth "}}),
              (Json{{"status", "friends"}, {"name", "Quill"}}));
    world.online.script("POST", "/v1/friends/remove", {200, "[1,2]"});
    EXPECT_EQ(world.harness.call("friend_remove", Json{{"uuid", "u-2"}}), Json::array({1, 2}));
    EXPECT_TRUE(world.harness.call("friend_accept", Json{{"uuid", "u-1"}}));
    EXPECT_EQ(world.online.bodies("POST", "/v1/friends/request"), std::vector<Json>({Json{{"name", " Quill moth "}}}));
    EXPECT_EQ(world.online.bodies("POST", "/v1/friends/accept"), std::vector<Json>({Json{{"uuid", "u-1"}}}));
    EXPECT_EQ(world.online.bodies("POST", "/v1/friends/remove"), std::vector<Json>({Json{{"uuid", "u-2"}}}));
    // A number is not turned into text: the argument has to be a string.
    EXPECT_FALSE(world.harness.call("friend_accept", Json{{"uuid", 5}}));
}

}  // namespace
}  // namespace corvanel
