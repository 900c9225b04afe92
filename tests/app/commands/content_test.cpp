/*
 * Tests the commands that search Modrinth and list a project's versions, using a fake server in
 * place of the real service. Table-driven tests send arguments through the harness and compare the
 * exact query string the fake received, or check that bad arguments are turned down before any
 * request goes out. The others fix the shape of the replies and the wording of server, decoding
 * and connection errors.
 */
#include <gtest/gtest.h>

#include "tests/core/content/modrinth_fake.hpp"
#include "tests/support/command_harness.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;
using testing::ModrinthFake;

// Leaves out fields such as author and downloads and adds an unknown one, "extra", so the reply
// test can show how both are treated.
const std::string page =
    R"({"hits":[{"project_id":"p","slug":"s","title":"T","project_type":"mod","extra":[1]}],"offset":0,"limit":20,"total_hits":1})";

class ContentCommands : public ::testing::Test {
protected:
    ModrinthFake fake;  // outlives the launcher's pooled connections to it
    CommandHarness harness;

    void SetUp() override {
        harness.app.http_client = fake.http;
        harness.app.endpoints.modrinth_api = fake.api();
        // The default answer for searches; a test that needs another one sets the same path again.
        fake.get("/search", page);
    }

    // The query string of the last request.
    std::string last_query() {
        auto requests = fake.server.requests();
        return requests.empty() ? "" : requests.back().query;
    }
};

// kind and offset are taken as Json so that the tests can also pass values of the wrong type or
// form.
Json search_args(const std::string& query, const Json& kind, const std::string& minecraft, const std::string& sort,
                 const Json& offset) {
    return Json{{"query", query}, {"kind", kind}, {"minecraft", minecraft}, {"sort", sort}, {"offset", offset}};
}

TEST_F(ContentCommands, SearchesSendTheExactQuery) {
    struct Case {
        std::string command;
        Json args;
        std::string query;
    };
    // Decodes to [["project_type:mod"],["versions:1.21.11"],["categories:fabric"]].
    const std::string mod_facets =
        "%5B%5B%22project_type%3Amod%22%5D%2C%5B%22versions%3A1.21.11%22%5D%2C%5B%22categories%3Afabric%22%5D%5D";
    // An unknown sort, including "Downloads" in the wrong case, falls back to relevance. With no
    // Minecraft version, search still sends an empty versions: facet while browse_search leaves it
    // out. Modpacks get the fabric facet but no version facet, even when a version is given.
    // search_modpacks sorts by downloads when the query is blank and by relevance otherwise; the
    // bytes E2 80 83, an em space in UTF-8, count as blank too. The query itself is sent
    // untrimmed, so three spaces become +++.
    const Case cases[] = {
        {"search", search_args("fast mods", "mod", "1.21.11", "downloads", 0),
         "query=fast+mods&facets=" + mod_facets + "&index=downloads&offset=0&limit=20"},
        {"search", search_args("", "resourcepack", "", "Downloads", 40),
         "query=&facets=%5B%5B%22project_type%3Aresourcepack%22%5D%2C%5B%22versions%3A%22%5D%5D"
         "&index=relevance&offset=40&limit=20"},
        {"search", search_args("x", Json::parse(R"({"shader":null})"), "1.21", "follows", 4294967295u),
         "query=x&facets=%5B%5B%22project_type%3Ashader%22%5D%2C%5B%22versions%3A1.21%22%5D%5D"
         "&index=follows&offset=4294967295&limit=20"},
        {"browse_search", search_args("fast mods", "mod", "1.21.11", "newest", 20),
         "query=fast+mods&facets=" + mod_facets + "&index=newest&offset=20&limit=20"},
        {"browse_search", search_args("", "modpack", "1.21.11", "popular", 0),
         "query=&facets=%5B%5B%22project_type%3Amodpack%22%5D%2C%5B%22categories%3Afabric%22%5D%5D"
         "&index=relevance&offset=0&limit=20"},
        {"browse_search", search_args("", "datapack", "1.21.4", "relevance", 0),
         "query=&facets=%5B%5B%22project_type%3Adatapack%22%5D%2C%5B%22versions%3A1.21.4%22%5D%5D"
         "&index=relevance&offset=0&limit=20"},
        {"browse_search", search_args("", "resourcepack", "", "updated", 0),
         "query=&facets=%5B%5B%22project_type%3Aresourcepack%22%5D%5D&index=updated&offset=0&limit=20"},
        {"search_modpacks", Json{{"query", "   "}, {"offset", 0}},
         "query=+++&facets=%5B%5B%22project_type%3Amodpack%22%5D%2C%5B%22categories%3Afabric%22%5D%5D"
         "&index=downloads&offset=0&limit=20"},
        {"search_modpacks", Json{{"query", "\xE2\x80\x83x"}, {"offset", 20}},
         "query=%E2%80%83x&facets=%5B%5B%22project_type%3Amodpack%22%5D%2C%5B%22categories%3Afabric%22%5D%5D"
         "&index=relevance&offset=20&limit=20"},
        {"search_modpacks", Json{{"query", "\xE2\x80\x83"}, {"offset", 0}},
         "query=%E2%80%83&facets=%5B%5B%22project_type%3Amodpack%22%5D%2C%5B%22categories%3Afabric%22%5D%5D"
         "&index=downloads&offset=0&limit=20"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        auto reply = harness.call(c.command, c.args);
        ASSERT_TRUE(reply) << reply.error();
        // The whole string is compared, so the order of the parameters matters as well as their
        // values.
        EXPECT_EQ(last_query(), c.query);
    }
}

TEST_F(ContentCommands, SearchReplyCarriesEveryFieldOfThePage) {
    auto reply = harness.call("browse_search", search_args("", "shader", "", "", 0));
    ASSERT_TRUE(reply) << reply.error();
    // Missing fields are filled with "", 0, [] or, for the icon, null, and "extra" is dropped.
    // Comparing the dumped text also fixes the order of the fields.
    EXPECT_EQ(
        reply->dump(),
        R"({"hits":[{"project_id":"p","slug":"s","title":"T","description":"","icon_url":null,"downloads":0,)"
        R"("author":"","categories":[],"project_type":"mod","date_modified":""}],"offset":0,"limit":20,"total_hits":1})");
}

TEST_F(ContentCommands, RefusalsMakeNoRequest) {
    struct Case {
        std::string command;
        Json args;
        std::string error;  // the start of the text
    };
    // browse_search and project_versions check kind themselves and answer with their own message,
    // while search fails on it when reading its arguments. The accepted kinds differ: datapack
    // works in browse_search but not in search, and modpack in browse_search but not in
    // project_versions. Offsets must fit 0 to 4294967295: -1 and 4294967296 lie just outside and
    // give "invalid value", while 1.5 and "20" give "invalid type". A null argument and a missing
    // one are told apart.
    const Case cases[] = {
        {"browse_search", search_args("", "Mod", "", "", 0), "Unknown content type."},
        {"browse_search", search_args("", "shaders", "", "", 0), "Unknown content type."},
        {"project_versions", Json{{"projectId", "p"}, {"kind", "modpack"}, {"minecraft", "1.21"}},
         "Unknown content type."},
        {"project_versions", Json{{"projectId", "p"}, {"kind", "Mod"}, {"minecraft", "1.21"}}, "Unknown content type."},
        {"search", search_args("", "datapack", "", "", 0), "invalid args `kind` for command `search`: unknown variant"},
        {"search", search_args("", "mod", "", "", -1), "invalid args `offset` for command `search`: invalid value"},
        {"search", search_args("", "mod", "", "", 1.5), "invalid args `offset` for command `search`: invalid type"},
        {"search", search_args("", "mod", "", "", "20"), "invalid args `offset` for command `search`: invalid type"},
        {"browse_search", search_args("", "mod", "", "", 4294967296u),
         "invalid args `offset` for command `browse_search`: invalid value"},
        {"search_modpacks", Json{{"query", nullptr}, {"offset", 0}},
         "invalid args `query` for command `search_modpacks`: invalid type: null"},
        {"search_modpacks", Json{{"query", "x"}},
         "invalid args `offset` for command `search_modpacks`: command search_modpacks missing required key offset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.args.dump());
        auto reply = harness.call(c.command, c.args);
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().substr(0, c.error.size()), c.error) << reply.error();
    }
    // Checked once after the loop, so it covers all the cases together.
    EXPECT_EQ(fake.request_count(), 0u);
}

TEST_F(ContentCommands, FailuresOfTheSearchRequest) {
    // An HTTP failure is prefixed with "Modrinth search: ", but the decoding failure below is not.
    fake.get("/search", "{}", 503);
    auto status = harness.call("search_modpacks", Json{{"query", "x"}, {"offset", 0}});
    EXPECT_EQ(status.error(), "Modrinth search: HTTP status 503 Service Unavailable");

    // The body is 33 characters long, so column 33 is its closing brace, the point where
    // total_hits is known to be missing.
    fake.get("/search", R"({"hits":[],"offset":0,"limit":20})");
    auto shape = harness.call("search_modpacks", Json{{"query", "x"}, {"offset", 0}});
    EXPECT_EQ(shape.error(), "error decoding response body: missing field `total_hits` at line 1 column 33");
}

TEST_F(ContentCommands, ProjectVersionsListsEveryElementAsARow) {
    // Four elements give four rows. The number in date_published becomes an empty string, and "x"
    // and 3, which are not objects, become rows of empty strings rather than failing the list or
    // being skipped.
    fake.get("/project/AANobbMI/version",
             R"([{"id":"v1","version_number":"0.6.0","version_type":"release","date_published":"2024-12-01T10:00:00Z",)"
             R"("files":[]},{"id":"v2","version_number":"0.5.0","version_type":"beta","date_published":5},"x",3])");
    auto reply = harness.call("project_versions",
                              Json{{"projectId", "AANobbMI"}, {"kind", "datapack"}, {"minecraft", "1.21.4"}});
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(
        reply->dump(),
        R"([{"id":"v1","version_number":"0.6.0","version_type":"release","date_published":"2024-12-01T10:00:00Z"},)"
        R"({"id":"v2","version_number":"0.5.0","version_type":"beta","date_published":""},)"
        R"({"id":"","version_number":"","version_type":"","date_published":""},)"
        R"({"id":"","version_number":"","version_type":"","date_published":""}])");
    EXPECT_EQ(last_query(), "loaders=%5B%22datapack%22%5D&game_versions=%5B%221.21.4%22%5D");

    struct Case {
        std::string kind, minecraft, query;
    };
    // Each kind asks for its own loader: fabric for mods, iris for shaders, minecraft for resource
    // packs. An empty Minecraft version is still sent, as [""].
    const Case kinds[] = {
        {"mod", "", "loaders=%5B%22fabric%22%5D&game_versions=%5B%22%22%5D"},
        {"shader", "1.21", "loaders=%5B%22iris%22%5D&game_versions=%5B%221.21%22%5D"},
        {"resourcepack", "1.21", "loaders=%5B%22minecraft%22%5D&game_versions=%5B%221.21%22%5D"},
    };
    for (const auto& c : kinds) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(harness.call("project_versions",
                                 Json{{"projectId", "AANobbMI"}, {"kind", c.kind}, {"minecraft", c.minecraft}}));
        EXPECT_EQ(last_query(), c.query);
    }
}

TEST_F(ContentCommands, ProjectVersionsFailures) {
    fake.get("/project/empty/version", "[]");
    fake.get("/project/object/version", R"({"id":"v1"})");
    auto args = [](const std::string& id) { return Json{{"projectId", id}, {"kind", "mod"}, {"minecraft", "1.21"}}; };

    auto empty = harness.call("project_versions", args("empty"));
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, Json::array());
    auto object = harness.call("project_versions", args("object"));
    // The first 64 characters end inside the word "sequence"; the rest of the message is left
    // open.
    EXPECT_EQ(object.error().substr(0, 64), "error decoding response body: invalid type: map, expected a sequ");
    // No answer was set for this project, so the fake replies 404.
    auto missing = harness.call("project_versions", args("missing"));
    EXPECT_EQ(missing.error(), "HTTP status 404 Not Found");

    // Changed last, because calls after this no longer reach the fake. The address is meant to
    // refuse the connection, which yields a transport error instead of an HTTP status.
    harness.app.endpoints.modrinth_api = "http://127.0.0.1:1/v2";
    auto unreachable = harness.call("project_versions", args("a/b"));
    ASSERT_FALSE(unreachable);
    // The slash in the id "a/b" is sent as %2F, so it stays one path segment. What follows this
    // prefix depends on the connection error and is not compared.
    const std::string context = "GET http://127.0.0.1:1/v2/project/a%2Fb/version: ";
    EXPECT_EQ(unreachable.error().substr(0, context.size()), context);
}

}  // namespace
}  // namespace corvanel
