/*
 * Runs the Modrinth request functions against a loopback server and checks both what they return
 * and what they send. URL building and the https rule are tested without a server; then come
 * picking a version, walking dependencies, and bulk lookups by hash and by id. Each server test
 * owns its fake, registers canned replies before the first call and waits for the call with
 * block_on. Routes match the decoded path, so comparing the recorded raw targets is what proves
 * the encoding.
 */
#include "core/content/modrinth_requests.hpp"

#include <gtest/gtest.h>

#include "tests/core/content/modrinth_fake.hpp"

namespace corvanel {
namespace {

using testing::ModrinthFake;
using testing::version_json;

// The result begins with a comma because it is appended after the existing members of a version
// reply.
std::string deps(const std::string& list) { return R"(,"dependencies":[)" + list + "]"; }

// Keeps the order of the list, so comparisons also check the order in which versions were
// accepted.
std::vector<std::string> ids_of(const std::vector<Version>& versions) {
    std::vector<std::string> out;
    for (const auto& v : versions) out.push_back(v.id);
    return out;
}

TEST(ModrinthUrls, FormAndPathEncodings) {
    // In form encoding a space becomes a plus, the tilde is escaped and the star is not. The
    // accented letter is escaped byte by byte from UTF-8, giving two escapes.
    EXPECT_EQ(form_encode("aZ09*-._ ~!\"[],:/é"), "aZ09*-._+%7E%21%22%5B%5D%2C%3A%2F%C3%A9");
    // A literal plus must be sent as %2B, since a bare one would read back as a space. An empty
    // value keeps its name and equals sign.
    EXPECT_EQ(with_query("https://h/x", {{"a b", "1+1"}, {"c", ""}}), "https://h/x?a+b=1%2B1&c=");
    // Without parameters no question mark is added.
    EXPECT_EQ(with_query("https://h/x", {}), "https://h/x");
    struct Case {
        std::string segment, encoded;
    };
    // Path rules differ from form rules: a space is %20 and the tilde stays. A segment that is
    // just one or two dots has them escaped, because URL handling would otherwise treat it as a
    // step within the path. In a/../b escaping the slashes is enough, so its dots stay.
    const Case cases[] = {
        {"sodium", "sodium"},   {"a/../b", "a%2F..%2Fb"}, {"..", "%2E%2E"},       {".", "%2E"},
        {"a?b#c", "a%3Fb%23c"}, {"a b", "a%20b"},         {"x~y.z_-", "x~y.z_-"}, {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(encode_path_segment(c.segment), c.encoded) << c.segment;
}

TEST(ModrinthUrls, DownloadsOnlyOverHttps) {
    EXPECT_TRUE(check_download_url("https://cdn.modrinth.com/data/x.jar"));
    // The scheme is compared without regard to case.
    EXPECT_TRUE(check_download_url("HTTPS://cdn.modrinth.com/data/x.jar"));
    // Besides other schemes, an https address with no host and an empty string are refused. The
    // message ends with the URL exactly as given.
    for (const char* url : {"http://cdn.modrinth.com/x.jar", "file:///etc/passwd", "ftp://h/x", "https://", ""}) {
        SCOPED_TRACE(url);
        auto checked = check_download_url(url);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().text(), std::string("refusing a download that is not over https: ") + url);
    }
}

TEST(PickProjectVersion, SendsTheLoadersAndGameVersionQuery) {
    ModrinthFake fake;
    fake.get("/project/sodium/version", "[" + version_json("v1", "p") + "]");
    // An empty game version leaves the game_versions parameter out entirely instead of sending an
    // empty list.
    ASSERT_TRUE(block_on(pick_project_version(fake.client(), "sodium", "", ContentKind::mod)));
    ASSERT_TRUE(block_on(pick_project_version(fake.client(), "sodium", "1.21.1", ContentKind::shader)));
    ASSERT_TRUE(block_on(pick_project_version(fake.client(), "sodium", "1.\"21", ContentKind::resourcepack)));
    // Decoded, the first query is loaders=["fabric"]. The content kind selects the loader: fabric
    // for mods, iris for shaders and minecraft for resource packs. Loaders come before
    // game_versions.
    EXPECT_EQ(fake.targets(),
              (std::vector<std::string>{
                  "/v2/project/sodium/version?loaders=%5B%22fabric%22%5D",
                  "/v2/project/sodium/version?loaders=%5B%22iris%22%5D&game_versions=%5B%221.21.1%22%5D",
                  "/v2/project/sodium/version?loaders=%5B%22minecraft%22%5D&game_versions=%5B%221.%2221%22%5D",
              }));
}

TEST(PickProjectVersion, ChoosesTheFirstReleaseElseTheFirst) {
    struct Case {
        std::vector<std::string> types;
        std::string expected;
    };
    // Only the exact text release counts. In the last case a capital letter and a trailing space
    // both disqualify, so the choice falls back to the first entry, v0.
    const Case cases[] = {
        {{"beta", "release", "release"}, "v1"},
        {{"beta", "alpha"}, "v0"},
        {{"alpha", "beta", "release"}, "v2"},
        {{"beta", "Release", "release "}, "v0"},
    };
    for (const auto& c : cases) {
        ModrinthFake fake;
        std::string body = "[";
        // Ids follow the position in the reply, so expecting v2 means the third entry was chosen.
        for (std::size_t i = 0; i < c.types.size(); ++i)
            body += (i ? "," : "") + version_json("v" + std::to_string(i), "p", c.types[i]);
        fake.get("/project/p/version", body + "]");
        SCOPED_TRACE(body);
        auto picked = block_on(pick_project_version(fake.client(), "p", "1.21.1", ContentKind::mod));
        ASSERT_TRUE(picked) << picked.error().text();
        EXPECT_EQ(picked->id, c.expected);
    }
}

TEST(PickProjectVersion, FailuresNameTheProject) {
    ModrinthFake fake;
    // Three kinds of failure: a good reply with no versions, an error status, and a success whose
    // body has the wrong shape.
    fake.get("/project/sodium/version", "[]");
    fake.get("/project/gone/version", "{}", 404);
    fake.get("/project/odd/version", "{}");
    auto empty = block_on(pick_project_version(fake.client(), "sodium", "1.21.1", ContentKind::mod));
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().text(), "sodium has no build for Minecraft 1.21.1");
    // With no game version the same message is used and simply ends after the space.
    auto no_version = block_on(pick_project_version(fake.client(), "sodium", "", ContentKind::mod));
    EXPECT_EQ(no_version.error().text(), "sodium has no build for Minecraft ");
    auto gone = block_on(pick_project_version(fake.client(), "gone", "1.21.1", ContentKind::mod));
    EXPECT_EQ(gone.error().text(), "Modrinth project gone: HTTP status 404 Not Found");
    auto odd = block_on(pick_project_version(fake.client(), "odd", "1.21.1", ContentKind::mod));
    // A body of the wrong shape gives the decoding error alone; the project name is not part of
    // it.
    EXPECT_EQ(odd.error().text(),
              "error decoding response body: invalid type: map, expected a sequence at line 1 column 2");

    // Keeps the working HTTP client but swaps its base address for that of a second fake, which is
    // destroyed at the end of the block. The request then goes to an address where nothing
    // answers.
    ModrinthClient closed = fake.client();
    {
        ModrinthFake elsewhere;
        closed.api = elsewhere.api();
    }
    auto unreachable = block_on(pick_project_version(closed, "sodium", "1.21.1", ContentKind::mod));
    ASSERT_FALSE(unreachable);
    // Just the outermost context is compared, leaving the wording of the connection error beneath
    // it open.
    EXPECT_EQ(unreachable.error().outermost(), "GET " + closed.api + "/project/sodium/version");
}

TEST(PickProjectVersion, AnIdIsOnePathSegment) {
    ModrinthFake fake;
    // Registered under the decoded path, because that is what the server matches. An id containing
    // slashes therefore still reaches its route, and the raw targets below show it travelled as
    // one segment.
    fake.get("/project/a/../b/version", "[" + version_json("v1", "p") + "]");
    fake.get("/project/../version", "[" + version_json("v2", "p") + "]");
    EXPECT_TRUE(block_on(pick_project_version(fake.client(), "a/../b", "", ContentKind::mod)));
    EXPECT_TRUE(block_on(pick_project_version(fake.client(), "..", "", ContentKind::mod)));
    EXPECT_EQ(fake.targets(), (std::vector<std::string>{
                                  "/v2/project/a%2F..%2Fb/version?loaders=%5B%22fabric%22%5D",
                                  "/v2/project/%2E%2E/version?loaders=%5B%22fabric%22%5D",
                              }));
}

// a needs b (by project) and c (by version); the reference version:vb1 is b
// itself and needs a again; c and d need each other. "a" is asked twice, an
// optional and an already present project are never fetched.
TEST(ResolveDependencies, WalksBreadthFirstAndAcceptsEachProjectOnce) {
    ModrinthFake fake;
    // Of these six dependencies only pb and vc1 are queued. The optional one, the one already
    // present, the one naming nothing and the one pointing back to pa itself are skipped without a
    // request.
    fake.get("/project/a/version",
             "[" +
                 version_json("va1", "pa", "release",
                              deps(R"({"project_id":"pb","dependency_type":"required"},)"
                                   R"({"project_id":"px","dependency_type":"optional"},)"
                                   R"({"version_id":"vc1","project_id":"pc","dependency_type":"required"},)"
                                   R"({"project_id":"present","dependency_type":"required"},)"
                                   R"({"dependency_type":"required"},)"
                                   R"({"project_id":"pa","dependency_type":"required"})")) +
                 "]");
    // This dependency names a version but no project, so only fetching va2 reveals that it belongs
    // to the accepted pa.
    fake.get("/version/vb1",
             version_json("vb1", "pb", "release", deps(R"({"version_id":"va2","dependency_type":"required"})")));
    fake.get("/version/va2", version_json("va2", "pa"));
    fake.get("/project/pb/version", "[" + version_json("vb2", "pb") + "]");
    // Here the dependency on va1 also names its project. As pa is already accepted, it is skipped
    // without a fetch.
    fake.get("/version/vc1",
             version_json("vc1", "pc", "release",
                          deps(R"({"project_id":"pd","dependency_type":"required"},)"
                               R"({"version_id":"va1","project_id":"pa","dependency_type":"required"})")));
    fake.get("/project/pd/version", "[" +
                                        version_json("vd1", "pd", "release",
                                                     deps(R"({"version_id":"vc1","dependency_type":"required"},)"
                                                          R"({"project_id":"pc","dependency_type":"required"})")) +
                                        "]");
    auto resolved = block_on(resolve_project_with_dependencies(fake.client(), {"a", "version:vb1", "a"}, "1.21.1",
                                                               ContentKind::mod, {"present"}));
    ASSERT_TRUE(resolved) << resolved.error().text();
    // Results are in order of acceptance. vb2 and va2 were fetched but dropped, because their
    // projects already had a version.
    EXPECT_EQ(ids_of(*resolved), (std::vector<std::string>{"va1", "vb1", "vc1", "vd1"}));
    const std::string q = "?loaders=%5B%22fabric%22%5D&game_versions=%5B%221.21.1%22%5D";
    // The three references go first, then what they queued, level by level. pb was queued before
    // vb1 was accepted, so it is still fetched and then discarded. vc1 is fetched twice because
    // vd1 refers to it by version alone, which hides its project until the reply arrives.
    EXPECT_EQ(fake.targets(),
              (std::vector<std::string>{"/v2/project/a/version" + q, "/v2/version/vb1", "/v2/project/a/version" + q,
                                        "/v2/project/pb/version" + q, "/v2/version/vc1", "/v2/version/va2",
                                        "/v2/project/pd/version" + q, "/v2/version/vc1"}));
}

TEST(ResolveDependencies, PresentProjectsGiveAnEmptyResult) {
    ModrinthFake fake;
    fake.get("/version/abc", version_json("abc", "sodium"));
    // The reference gives a version id, so its project is known only after the reply. That costs
    // one request even though sodium is already present and the result stays empty.
    auto resolved =
        block_on(resolve_project_with_dependencies(fake.client(), {"version:abc"}, "", ContentKind::mod, {"sodium"}));
    ASSERT_TRUE(resolved) << resolved.error().text();
    EXPECT_TRUE(resolved->empty());
    EXPECT_EQ(fake.request_count(), 1u);
}

TEST(ResolveDependencies, AFailedLookupEndsTheWalkWithItsError) {
    ModrinthFake fake;
    // The first lookup succeeds and its dependency fails. The whole call then returns the error,
    // and va1 is not handed back as a partial result.
    fake.get("/project/a/version",
             "[" + version_json("va1", "pa", "release", deps(R"({"project_id":"gone","dependency_type":"required"})")) +
                 "]");
    fake.get("/version/bad", R"({"id":"bad"})");
    struct Case {
        std::vector<std::string> references;
        std::string error;
    };
    // The project gone has no route, so the server answers 404. An empty id after the prefix is
    // still requested. The prefix is case sensitive, so Version:x is looked up as a project.
    const Case cases[] = {
        {{"a"}, "Modrinth project gone: HTTP status 404 Not Found"},
        {{"version:"}, "GET " + fake.api() + "/version/: HTTP status 404 Not Found"},
        {{"Version:x"}, "Modrinth project Version:x: HTTP status 404 Not Found"},
        {{"version:bad"}, "unexpected JSON from " + fake.api() + "/version/bad: missing field `project_id`"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.references.front());
        auto resolved =
            block_on(resolve_project_with_dependencies(fake.client(), c.references, "", ContentKind::mod, {}));
        ASSERT_FALSE(resolved);
        // Compared as a prefix, since a decoding error may go on with its position.
        EXPECT_EQ(resolved.error().text().substr(0, c.error.size()), c.error);
    }
}

TEST(VersionsByHashes, PostsTheHashesInOrderAndReadsTheMap) {
    ModrinthFake fake;
    // The reply holds h1 twice, and the later entry, v1, has to win.
    fake.reply("POST", "/version_files",
               R"({"h1":)" + version_json("old", "p") + R"(,"h2":)" + version_json("v2", "q") + R"(,"h1":)" +
                   version_json("v1", "p") + "}");
    // An empty list is answered locally with an empty map; the request count confirms nothing was
    // sent.
    auto none = block_on(versions_by_hashes(fake.client(), {}));
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(fake.request_count(), 0u);

    // Repeats are sent as given, not merged. An unknown hash is no error: it is just missing from
    // the map, so callers must check for each key.
    auto found = block_on(versions_by_hashes(fake.client(), {"h1", "h1", "h2", "unknown"}));
    ASSERT_TRUE(found) << found.error().text();
    EXPECT_EQ(found->size(), 2u);
    EXPECT_EQ(found->at("h1").id, "v1");
    auto sent = fake.server.requests().at(0);
    EXPECT_EQ(sent.body, R"({"algorithm":"sha1","hashes":["h1","h1","h2","unknown"]})");
    EXPECT_EQ(sent.header("Content-Type"), "application/json");
}

TEST(ProjectsByIds, AsksForTheIdsAsAJsonArray) {
    ModrinthFake fake;
    // The reply lists def before abc, the reverse of the request. The result keeps the reply's
    // order, so callers should match by id and not by position.
    fake.get("/projects", R"([{"id":"def","slug":"d","title":"D","project_type":"mod"},)"
                          R"({"id":"abc","slug":"a","title":"A","project_type":"shader"}])");
    // As with hashes, no ids means no request.
    auto none = block_on(projects_by_ids(fake.client(), {}));
    ASSERT_TRUE(none);
    EXPECT_EQ(fake.request_count(), 0u);

    auto projects = block_on(projects_by_ids(fake.client(), {"abc", "def"}));
    ASSERT_TRUE(projects) << projects.error().text();
    EXPECT_EQ(projects->at(0).id, "def");
    EXPECT_EQ(fake.targets(), (std::vector<std::string>{"/v2/projects?ids=%5B%22abc%22%2C%22def%22%5D"}));
}

// Unlike version picking, these two calls add neither a project nor a URL to the error, so a
// caller that wants context has to supply it.
TEST(ProjectsByIds, FailuresCarryNoContextOfTheirOwn) {
    ModrinthFake fake;
    fake.get("/projects", "{}", 500);
    fake.reply("POST", "/version_files", "[]");
    auto projects = block_on(projects_by_ids(fake.client(), {"abc"}));
    ASSERT_FALSE(projects);
    EXPECT_EQ(projects.error().text(), "HTTP status 500 Internal Server Error");
    auto versions = block_on(versions_by_hashes(fake.client(), {"h"}));
    ASSERT_FALSE(versions);
    EXPECT_EQ(versions.error().text(),
              "error decoding response body: invalid type: sequence, expected a map at line 1 column 2");
}

}  // namespace
}  // namespace corvanel
