/*
 * Covers Spotify support in three layers. The link parser turns pasted text into a kind and an id.
 * The link commands keep a list in the settings, newest first, and ask an oEmbed server for a
 * title and picture, falling back to defaults when it gives none. The search and item commands
 * pass requests to the online service instead, and so need a signed-in player with a token. Tests
 * script a loopback server, call a command by name, then check the reply, the recorded requests
 * and, for links, the settings file on disk.
 */
#include "app/online/spotify.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <mutex>

#include "core/online/spotify_links.hpp"
#include "core/support/record.hpp"
#include "tests/app/online/online_world.hpp"

namespace corvanel {
namespace {

using testing::failure_of;
using testing::OnlineWorld;
using testing::TestServer;

const std::string track_id = "4uLU6hMCjMI75M1A2tKUQC";  // 22 characters, as Spotify's ids are

// Flattens the result to one string, so that accepted and refused links fit the same table and
// compare with one check.
std::string parsed(std::string_view text) {
    auto item = parse_spotify_link(text);
    return item ? item->kind + " " + item->id : "<none>";
}

// A link has to match exactly: scheme, host and kind are case-sensitive, and a port, a user name
// or an extra host label makes it a different address.
TEST(SpotifyLinkParser, ReadsBothFormsAndRefusesLookAlikes) {
    struct Case {
        std::string text;
        std::string expected;
    };
    // Forty characters is the longest id accepted. The table uses it as it is and once more with a
    // letter added, which makes 41 and is refused.
    const std::string id40(40, 'a');
    // Query and fragment are cut off before the path is split, so an id that stands after '?' or
    // '#' directly behind the kind is not found. Parts after the id are ignored in both forms. The
    // outer spaces that are trimmed include the no-break and the ideographic space.
    const Case cases[] = {
        {"spotify:track:" + track_id, "track " + track_id},
        {"spotify:track:" + track_id + ":extra:parts", "track " + track_id},
        {"spotify:track", "<none>"},
        {"spotify:track:", "<none>"},
        {"Spotify:track:" + track_id, "<none>"},
        {"https://open.spotify.com/intl-de/track/" + track_id + "?si=0123abcd", "track " + track_id},
        {"http://open.spotify.com/album/1234567890", "album 1234567890"},
        {"open.spotify.com/playlist/" + track_id, "playlist " + track_id},
        {"\u00a0 https://play.spotify.com/artist/ABCDEFGHIJ\u3000\n", "artist ABCDEFGHIJ"},
        {"https://open.spotify.com//show/abcdefghij/intl-fr/episodes", "show abcdefghij"},
        {"https://open.spotify.com/episode/" + track_id + "#t=10", "episode " + track_id},
        {"https://open.spotify.com/track#" + track_id, "<none>"},
        {"https://open.spotify.com/track?" + track_id, "<none>"},
        {"https://OPEN.spotify.com/track/" + track_id, "<none>"},
        {"HTTPS://open.spotify.com/track/" + track_id, "<none>"},
        {"https://open.spotify.com:443/track/" + track_id, "<none>"},
        {"https://me@open.spotify.com/track/" + track_id, "<none>"},
        {"https://www.open.spotify.com/track/" + track_id, "<none>"},
        {"https://open.spotify.com", "<none>"},
        {"https://open.spotify.com.evil/track/" + track_id, "<none>"},
        {"ftp://open.spotify.com/track/" + track_id, "<none>"},
        // ids: 10 to 40 ASCII letters and digits, never percent-decoded
        {"spotify:track:123456789", "<none>"},
        {"spotify:track:" + id40, "track " + id40},
        {"spotify:track:" + id40 + "b", "<none>"},
        {"spotify:track:abcde-fghij", "<none>"},
        {"https://open.spotify.com/track/abcd%41efghij", "<none>"},
        {"spotify:track:abcdéfghij", "<none>"},
        // kinds: exactly the six Spotify shares
        {"spotify:user:abcdefghij", "<none>"},
        {"spotify:Track:abcdefghij", "<none>"},
        {"https://open.spotify.com/user/abcdefghij", "<none>"},
        {"", "<none>"},
        {"\xff\xfe", "<none>"},
    };
    for (const auto& c : cases) EXPECT_EQ(parsed(c.text), c.expected) << c.text;
}

// Language segments are dropped wherever they stand, not just at the front, but a plain intl
// without a hyphen is kept as an ordinary segment. The results are views, so the text passed in
// has to outlive them; string literals do.
TEST(SpotifyLinkParser, PathSegmentsSkipEmptiesAndLanguagePrefixes) {
    EXPECT_EQ(spotify_path_segments("/intl-de//track/x/"), (std::vector<std::string_view>{"track", "x"}));
    EXPECT_EQ(spotify_path_segments("track/intl-pt/x/intl"), (std::vector<std::string_view>{"track", "x", "intl"}));
    EXPECT_TRUE(spotify_path_segments("").empty());
}

// A signed-in world with an oEmbed stand-in on loopback.
class SpotifyLinks : public ::testing::Test {
protected:
    // The handler is registered once and reads body and status at each request, so a test changes
    // the next reply by calling answer(). The lock is needed because the server runs handlers on
    // its own threads.
    void SetUp() override {
        world.harness.app.endpoints.spotify_oembed = oembed.url("/oembed");
        oembed.get("/oembed", [this](const httplib::Request&, httplib::Response& response) {
            std::lock_guard guard(lock);
            response.status = status;
            response.set_content(body, "application/json");
        });
    }
    // Has to be called before the add it is meant for, since the fetch happens inside that
    // command.
    void answer(std::string next_body, int next_status = 200) {
        std::lock_guard guard(lock);
        body = std::move(next_body);
        status = next_status;
    }

    testing::Reply add(const std::string& link) { return world.harness.call("spotify_add", Json{{"link", link}}); }
    testing::Reply remove(const std::string& kind, const std::string& id) {
        return world.harness.call("spotify_remove", Json{{"kind", kind}, {"id", id}});
    }
    fs::path settings_file() { return world.data / std::string(settings_file_name); }
    // Reads the file rather than the settings in memory, so it shows what was really saved. A
    // helper that returns a value can't use ASSERT, so a failed read is recorded and an empty list
    // returned.
    std::vector<SpotifyLink> saved() {
        auto read = read_json_text<Settings>(testing::read_text(settings_file()));
        EXPECT_TRUE(read) << read.error().text();
        return read ? read->spotify_links : std::vector<SpotifyLink>{};
    }

    TestServer oembed{TestServer::Tls::on};  // outlives the client's pooled connections
    OnlineWorld world;
    std::mutex lock;
    std::string body = "{}";
    int status = 200;
};

// A link without a picture carries image as null in replies, not as a missing member, hence the
// default.
Json link_json(const std::string& kind, const std::string& id, const std::string& title, Json image = nullptr) {
    return Json{{"kind", kind}, {"id", id}, {"title", title}, {"image", std::move(image)}};
}

// The pasted link has outer spaces, a language prefix, a query and a fragment. None of them may
// reach the oEmbed server, which is asked about the plain address built from kind and id.
TEST_F(SpotifyLinks, AddingAsksOembedAboutTheCanonicalAddressAndSaves) {
    answer(R"({"title":"Around the World","thumbnail_url":"https://i.scdn.co/image/ab67","type":"rich"})");
    auto reply = add(" https://open.spotify.com/intl-de/track/" + track_id + "?si=abc#x ");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Json::array({link_json("track", track_id, "Around the World", "https://i.scdn.co/image/ab67")}));

    auto asked = oembed.requests();
    ASSERT_EQ(asked.size(), 1u);
    // The address is itself a query value, so its colon and slashes are percent-encoded.
    EXPECT_EQ(asked[0].query, "url=https%3A%2F%2Fopen.spotify.com%2Ftrack%2F" + track_id);
    ASSERT_EQ(saved().size(), 1u);
    EXPECT_EQ(saved()[0].title, "Around the World");
    // Listing gives the same array that adding returned.
    EXPECT_EQ(*world.harness.call("spotify_links"), *reply);
}

TEST_F(SpotifyLinks, OembedRepliesWithoutAUsableTitleOrPictureKeepTheDefaults) {
    // Each é is two bytes in UTF-8, so 150 of them make 300 bytes. The expected title is the first
    // 240 bytes, which is 120 characters: the limit counts characters, not bytes, and cuts none in
    // half.
    std::string long_title;
    for (int i = 0; i < 150; ++i) long_title += "é";
    struct Case {
        std::string body;
        int status;
        std::string title;
        Json image;
    };
    // Title and picture are judged separately, so one can be kept while the other falls back. A
    // picture has to be a string starting with https, an empty title counts as none, and the
    // default title names the kind. The 500 case falls back because its body is not JSON, and a
    // byte that is not valid UTF-8 is replaced instead of spoiling the title.
    const Case cases[] = {
        {Json{{"title", long_title}}.dump(), 200, long_title.substr(0, 240), nullptr},
        {R"({"title":"","thumbnail_url":"http://i.scdn.co/image/ab67"})", 200, "Spotify album", nullptr},
        {R"({"title":7,"thumbnail_url":["https://x"]})", 200, "Spotify album", nullptr},
        {R"({"thumbnail_url":"https://i.scdn.co/image/ab67"})", 200, "Spotify album", "https://i.scdn.co/image/ab67"},
        {"<html>not json</html>", 200, "Spotify album", nullptr},
        {"[\"title\"]", 200, "Spotify album", nullptr},
        {"Internal error", 500, "Spotify album", nullptr},
        // The status is not looked at: a reply that has a title names the link.
        {R"({"title":"Still named"})", 404, "Still named", nullptr},
        {"{\"title\":\"Bad \xff byte\"}", 200, "Bad \uFFFD byte", nullptr},
    };
    for (const auto& c : cases) {
        answer(c.body, c.status);
        // The same link is added for every case, so it replaces its own entry and the list stays
        // at one. A default title here also shows that nothing is kept from the case before.
        auto reply = add("spotify:album:1234567890");
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ((*reply)[0], link_json("album", "1234567890", c.title, c.image)) << c.body;
        EXPECT_EQ(reply->size(), 1u);
    }
}

// The title and picture are extras: failing to get them must not stop the link from being added,
// whether the connection is refused or the answer is late.
TEST_F(SpotifyLinks, AnUnreachableOrSlowOembedStillAddsTheLink) {
    world.harness.app.endpoints.spotify_oembed = "https://127.0.0.1:1/oembed";
    auto reply = add("spotify:show:abcdefghij");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Json::array({link_json("show", "abcdefghij", "Spotify show")}));

    // The service answers only once the fetch has returned, so a fetch that
    // came back at all gave up on its own time limit.
    std::promise<void> fetch_returned;
    // A shared future can be copied, which the handler needs because it is stored as a copyable
    // function object.
    std::shared_future<void> returned = fetch_returned.get_future().share();
    oembed.get("/slow", [returned](const httplib::Request&, httplib::Response& response) {
        returned.wait_for(std::chrono::minutes(2));  // hang guard only
        response.set_content(R"({"title":"Too late"})", "application/json");
    });
    // A copy, so the slow address is used for this fetch and the app's own endpoints stay as they
    // are.
    Endpoints endpoints = world.harness.app.endpoints;
    endpoints.spotify_oembed = oembed.url("/slow");
    // Calls the fetch directly because this is where the time limit can be passed in, and 200
    // milliseconds keeps the test short.
    SpotifyLink link =
        block_on(fetch_spotify_link(*world.harness.app.http_client, endpoints, SpotifyItemRef{"episode", "abcdefghij"},
                                    std::chrono::milliseconds(200)));
    // Releases the handler, which would otherwise keep waiting for up to two minutes.
    fetch_returned.set_value();
    EXPECT_EQ(link.title, "Spotify episode");
    EXPECT_EQ(link.image, std::nullopt);
}

// Parsing comes first, so a refused link causes neither a request nor a save, and the settings
// file is not even created.
TEST_F(SpotifyLinks, AnUnparseableLinkFetchesAndChangesNothing) {
    EXPECT_EQ(failure_of(add("https://example.com/track/" + track_id)),
              "That is not a Spotify link. Copy one with Share > Copy link in Spotify.");
    EXPECT_TRUE(oembed.requests().empty());
    EXPECT_FALSE(fs::exists(settings_file()));
}

// A link is known by its kind and id, not by the text that was pasted, so the web address finds
// the entry added by the spotify: form. After two adds the track stands before the album; the
// third moves the album to the front with its new title and picture, and the list keeps two
// entries.
TEST_F(SpotifyLinks, ReAddingMovesToTheFrontWithFreshData) {
    answer(R"({"title":"First"})");
    ASSERT_TRUE(add("spotify:album:AAAAAAAAAA"));
    answer(R"({"title":"Other"})");
    ASSERT_TRUE(add("spotify:track:BBBBBBBBBB"));
    answer(R"({"title":"Renamed","thumbnail_url":"https://img/a"})");
    auto reply = add("https://open.spotify.com/album/AAAAAAAAAA");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Json::array({link_json("album", "AAAAAAAAAA", "Renamed", "https://img/a"),
                                   link_json("track", "BBBBBBBBBB", "Other")}));
    EXPECT_EQ(saved().size(), 2u);
}

TEST_F(SpotifyLinks, TheHundredAndFirstDropsTheOldest) {
    std::vector<SpotifyLink> full;
    for (int i = 0; i < 100; ++i) {
        // Pads the number to eight digits, so i = 7 gives id00000007. That makes ten characters,
        // the shortest id the link parser accepts, and keeps the ids distinct.
        std::string id = "id" + std::string(8 - std::to_string(i).size(), '0') + std::to_string(i);
        full.push_back({"track", id, "Song " + std::to_string(i), std::nullopt});
    }
    // Fills the list in memory directly, which avoids a hundred fetches and saves.
    world.harness.app.settings.spotify_links = full;
    auto reply = add("spotify:playlist:NEWNEWNEWNEW");
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ(reply->size(), 100u);
    EXPECT_EQ((*reply)[0]["id"], "NEWNEWNEWNEW");
    // The old entries move down by one: full[0] is now second, full[98] is last at index 99, and
    // full[99] has dropped out.
    EXPECT_EQ((*reply)[1]["id"], full[0].id);
    EXPECT_EQ((*reply)[99]["id"], full[98].id);
}

// Kind and id both have to match, with their case. The lower-case id removes nothing and is still
// a success, and removing the track leaves the album that has the same id.
TEST_F(SpotifyLinks, RemovingIsExactAndAlwaysSaves) {
    world.harness.app.settings.spotify_links = {{"track", "AAAAAAAAAA", "A", std::nullopt},
                                                {"album", "AAAAAAAAAA", "B", std::nullopt}};
    auto missing = remove("track", "aaaaaaaaaa");
    ASSERT_TRUE(missing) << missing.error();
    EXPECT_EQ(missing->size(), 2u);
    // The two links were set in memory only, so finding them in the file proves that the removal
    // without a match wrote it.
    EXPECT_EQ(saved().size(), 2u);  // written although nothing matched

    auto removed = remove("track", "AAAAAAAAAA");
    ASSERT_TRUE(removed) << removed.error();
    EXPECT_EQ(*removed, Json::array({link_json("album", "AAAAAAAAAA", "B")}));
    EXPECT_EQ(saved().size(), 1u);
}

TEST_F(SpotifyLinks, AFailedSaveGivesTheChainAndKeepsTheChangeInMemory) {
    fs::create_directories(settings_file());  // the settings file cannot be written
    // Takes the expected error from a real failing save, so the test does not spell out words that
    // depend on the system. The contents do not matter, because the path is what can't be written.
    auto expected = save_settings(world.data.path(), Settings{});
    ASSERT_FALSE(expected);

    EXPECT_EQ(failure_of(add("spotify:track:" + track_id)), expected.error().text());
    // The list is changed before the save and not rolled back, so memory and disk differ until a
    // later save succeeds.
    EXPECT_EQ(list_spotify_links(world.harness.app).size(), 1u);

    EXPECT_EQ(failure_of(remove("track", track_id)), expected.error().text());
    EXPECT_TRUE(list_spotify_links(world.harness.app).empty());
}

// The kind has to be one of the known ones in its exact case, and the id may not hold characters
// such as '/' or '.', which would change the path of the opened address.
TEST_F(SpotifyLinks, OpeningHandsTheCanonicalAddressToTheOpener) {
    struct Case {
        std::string kind, id;
        std::string failure;  // empty: opened
    };
    const Case cases[] = {
        {"track", track_id, ""},
        {"track", "", ""},  // the length is not checked here
        {"user", "abcdefghij", "Not a Spotify link."},
        {"Track", "abcdefghij", "Not a Spotify link."},
        {"album", "ab/../cd", "Not a Spotify link."},
    };
    // Collects the calls expected from the accepted cases. The single comparison at the end then
    // checks their order and also that refused cases opened nothing.
    std::vector<std::string> opened;
    for (const auto& c : cases) {
        auto reply = world.harness.call("spotify_open", Json{{"kind", c.kind}, {"id", c.id}});
        if (c.failure.empty()) {
            ASSERT_TRUE(reply) << reply.error();
            EXPECT_EQ(*reply, Json(nullptr));
            opened.push_back("open_url https://open.spotify.com/" + c.kind + "/" + c.id);
        } else {
            EXPECT_EQ(failure_of(reply), c.failure) << c.kind << " " << c.id;
        }
    }
    EXPECT_EQ(world.harness.shell.calls(), opened);
}

// These tests need no oEmbed server, because search and item requests go to the online service
// fake in the world.
class SpotifyService : public ::testing::Test {
protected:
    testing::Reply search(const std::string& query) {
        return world.harness.call("spotify_search", Json{{"query", query}});
    }
    testing::Reply item(const std::string& kind, const std::string& id) {
        return world.harness.call("spotify_item", Json{{"kind", kind}, {"id", id}});
    }
    // Keeps the order of arrival, so back() is the latest request to that path.
    std::vector<testing::RecordedRequest> asked(const std::string& path) {
        std::vector<testing::RecordedRequest> out;
        for (auto& request : world.online.log())
            if (request.path == path) out.push_back(request);
        return out;
    }

    OnlineWorld world;
};

// Trimming comes before encoding, so " a b " becomes "a b" and then a+b. This is form encoding: a
// space turns into '+', the characters * - . _ stay as they are, and '~' is encoded, unlike in
// plain URL encoding. Other characters are encoded byte by byte, so é gives two escapes. A query
// that is empty after trimming is still sent.
TEST_F(SpotifyService, SearchSendsTheTrimmedQueryFormEncoded) {
    world.connect();
    world.online.reply_json("GET", "/v1/spotify/search", Json{{"tracks", Json::array({{{"id", "t1"}}})}});
    const std::pair<std::string, std::string> cases[] = {
        {" a b ", "q=a+b"},
        {"/", "q=%2F"},
        {"&", "q=%26"},
        {"é", "q=%C3%A9"},
        {"   ", "q="},
        {"", "q="},
        {"\u3000x\u00a0", "q=x"},
        {"a*-._~", "q=a*-._%7E"},
        {"q=1&x=2", "q=q%3D1%26x%3D2"},
    };
    for (const auto& [query, sent] : cases) {
        auto reply = search(query);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(*reply, (Json{{"tracks", Json::array({{{"id", "t1"}}})}}));
        EXPECT_EQ(asked("/v1/spotify/search").back().query, sent) << query;
    }
}

// Without an account both commands give the same text. With an account but no token, the text
// names what the player was trying to do, so search and item differ.
TEST_F(SpotifyService, IdentityMessagesSpeakOfSpotify) {
    EXPECT_EQ(failure_of(search("x")), "Sign in with your Microsoft account first.");
    EXPECT_EQ(failure_of(item("album", "abc")), "Sign in with your Microsoft account first.");
    world.sign_in();
    EXPECT_EQ(failure_of(search("x")), "Play once with Corvanel Client (online features on) to search Spotify.");
    EXPECT_EQ(failure_of(item("album", "abc")),
              "Play once with Corvanel Client (online features on) to browse Spotify.");
    EXPECT_TRUE(world.online.log().empty());
}

// The status picks the kind of error: 503 is a failing service, 429 a rate limit and 403 a
// refusal. The words come from the body.
TEST_F(SpotifyService, TheServicesRefusalKeepsItsKindAndWords) {
    world.connect();
    world.online.reply_json("GET", "/v1/spotify/search", Json{{"error", "Spotify search is paused."}}, 503);
    // Uses answer() instead of call() because its error still has a kind, where a call() reply
    // carries just text.
    auto failing = world.harness.answer("spotify_search", Json{{"query", "x"}});
    ASSERT_FALSE(failing);
    EXPECT_EQ(failing.error().kind(), ErrorKind::service_failing) << failing.error().text();

    world.online.reply_json("GET", "/v1/spotify/search", Json{{"error", "Too many searches."}}, 429);
    auto limited = world.harness.answer("spotify_search", Json{{"query", "x"}});
    ASSERT_FALSE(limited);
    EXPECT_EQ(limited.error().kind(), ErrorKind::rate_limited);

    world.online.reply_json("GET", "/v1/spotify/search", Json{{"error", "Link Spotify first."}}, 403);
    auto refused = world.harness.answer("spotify_search", Json{{"query", "x"}});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind(), ErrorKind::refused);
    EXPECT_EQ(refused.error().said(), "Link Spotify first.");
}

// Kind and id are checked before the account, so a bad item gives this message even when nobody is
// signed in.
TEST_F(SpotifyService, ItemKindAndIdAreCheckedFirst) {
    const std::string bad = "That is not a Spotify album, artist or playlist.";
    EXPECT_EQ(failure_of(item("track", "abc")), bad);  // before the missing account
    world.connect();
    // Track, episode and show are fine as links but have no item page. The id limit is 40 here
    // too, so 41 characters fail, while an id as short as abc is accepted elsewhere in these
    // tests. An '&' is refused; put into the query as it is, it would start a second parameter.
    const std::pair<std::string, std::string> refused[] = {
        {"track", "abc"},    {"episode", "abc"}, {"show", "abc"},  {"Album", "abc"},
        {"album", ""},       {"album", "a-b"},   {"album", "a_b"}, {"album", std::string(41, 'x')},
        {"album", "a&id=b"},
    };
    for (const auto& [kind, id] : refused) EXPECT_EQ(failure_of(item(kind, id)), bad) << kind << " " << id;
    EXPECT_TRUE(asked("/v1/spotify/item").empty());

    // The page has to come back unchanged, including its empty list and its null cover.
    Json page = {{"id", "x"}, {"name", "Discovery"}, {"tracks", Json::array()}, {"cover", nullptr}};
    world.online.reply_json("GET", "/v1/spotify/item", page);
    for (std::string kind : {"album", "artist", "playlist"}) {
        // Thirty-nine letters and a digit make 40 characters, the longest id that passes.
        std::string id = std::string(39, 'A') + "9";
        auto reply = item(kind, id);
        ASSERT_TRUE(reply) << reply.error();
        EXPECT_EQ(*reply, page);
        EXPECT_EQ(asked("/v1/spotify/item").back().query, "kind=" + kind + "&id=" + id);
    }
}

// A 200 with an empty body is a success with a null value, not a parse error, so callers of both
// commands have to be ready for null.
TEST_F(SpotifyService, AnEmptyReplyIsNull) {
    world.connect();
    world.online.script("GET", "/v1/spotify/item", {200, ""});
    world.online.script("GET", "/v1/spotify/search", {200, ""});
    auto reply = item("playlist", "37i9dQZF1DXcBWIGoYBM5M");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Json(nullptr));
    auto found = search("x");
    ASSERT_TRUE(found) << found.error();
    EXPECT_EQ(*found, Json(nullptr));
}

}  // namespace
}  // namespace corvanel
