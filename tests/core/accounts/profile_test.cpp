/*
 * Covers the Minecraft profile: reading it from JSON, writing it back, turning a service reply
 * into a profile or an error message, and changing skins and capes over HTTP. The parsing tests
 * work on plain text, while the fixture runs real requests against the fake services and a second
 * server for textures. Besides each result, the tests examine the recorded requests, since several
 * rules are about what must not be sent.
 */
#include "core/accounts/profile.hpp"

#include <gtest/gtest.h>

#include "core/net/multipart.hpp"
#include "tests/core/accounts/fake_services.hpp"
#include "tests/core/accounts/png_header.hpp"

namespace corvanel {
namespace {

using testing::FakeServices;
using testing::png_header;

// Gives a fixed text for a success, so comparing it with an expected message fails readably.
std::string error_of(const auto& result) { return result ? "(no error)" : result.error().text(); }

TEST(ProfileRecord, ReadsWhatTheServicesSendAndWritesTheReplyShape) {
    auto profile = parse_profile(
        R"({"id":"p","name":"Steve","extra":{"x":[1]},
            "skins":[{"id":"s1","state":"ACTIVE","url":"u1","variant":"SLIM","alias":null,"more":1},
                     {"id":"s2","state":"INACTIVE","url":"u2","alias":"a"}],
            "capes":[{"id":"c1","state":"ACTIVE","url":"cu"}]} )");
    ASSERT_TRUE(profile) << profile.error().text();
    // The output has a fixed set and order of fields. Unknown ones such as "extra" are dropped, a
    // missing variant becomes an empty text and a missing alias becomes null. Capes have no
    // variant.
    EXPECT_EQ(
        dump_compact(profile_to_json(*profile)),
        R"({"id":"p","name":"Steve","skins":[{"id":"s1","state":"ACTIVE","url":"u1","variant":"SLIM","alias":null},)"
        R"({"id":"s2","state":"INACTIVE","url":"u2","variant":"","alias":"a"}],)"
        R"("capes":[{"id":"c1","state":"ACTIVE","url":"cu","alias":null}]})");
    // Missing lists are written as empty ones, so the reader of the reply finds both fields.
    EXPECT_EQ(dump_compact(profile_to_json(*parse_profile(R"({"id":"p","name":"n"})"))),
              R"({"id":"p","name":"n","skins":[],"capes":[]})");
}

TEST(ProfileRecord, RefusesWhatIsNoProfile) {
    // Leaving out "skins" is allowed, but null in its place is not, and a null variant is refused
    // although a null alias is accepted. The last two cases have an empty expected start, which
    // matches any message, so they only require a failure.
    struct Case {
        std::string body, error;  // the error's start
    } cases[] = {
        {R"({"name":"n"})", "missing field `id`"},
        {R"({"id":"p","name":"n","skins":null})", "invalid type: null, expected a sequence"},
        {R"({"id":"p","name":"n","skins":[5]})", "invalid type: integer `5`, expected struct ProfileSkin"},
        {R"({"id":"p","name":"n","capes":[["c","ACTIVE","u"]]})", "invalid type"},
        {R"({"id":"p","name":"n","skins":[{"id":"s","state":"A","url":"u","variant":null}]})", "invalid type: null"},
        {R"({"id":"p","name":"n","skins":[{"id":"s","url":"u"}]})", "missing field `state`"},
        {R"({"id":"p","id":"q","name":"n"})", "duplicate field `id`"},
        {R"(["p","n"])", "invalid type"},
        {R"({"id":"p","name":"n"} x)", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        auto profile = parse_profile(c.body);
        ASSERT_FALSE(profile);
        // A search limited to position 0 gives 0 only when the message starts with the expected
        // text.
        EXPECT_EQ(profile.error().text().rfind(c.error, 0), 0u) << profile.error().text();
    }
}

TEST(ProfileReply, StatusDecidesTheMessage) {
    // For 401 and 429 the status alone picks the message, and the service's own text is left out.
    // Other failures name the status and add errorMessage only if the body is an object and that
    // field is text, so the number 7 or a list adds nothing. An unknown status such as 599 still
    // gets a message.
    struct Case {
        long status;
        std::string body, error;
    } cases[] = {
        {401, R"({"errorMessage":"bad token"})", "The sign-in expired. Sign in again under Settings → Accounts."},
        {429, "", "Mojang limits how often skins can change. Wait a minute and try again."},
        {400, R"({"errorMessage":"Invalid skin"})", "Mojang refused the change (400 Bad Request): Invalid skin"},
        {400, R"({"errorMessage":7})", "Mojang refused the change (400 Bad Request)"},
        {400, R"(["errorMessage"])", "Mojang refused the change (400 Bad Request)"},
        {500, "<html>oops</html>", "Mojang refused the change (500 Internal Server Error)"},
        {404, "", "Mojang refused the change (404 Not Found)"},
        {418, "", "Mojang refused the change (418 I'm a teapot)"},
        {599, R"({"errorMessage":"x"})", "Mojang refused the change (599 <unknown status code>): x"},
        {302, "", "Mojang refused the change (302 Found)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        EXPECT_EQ(error_of(read_profile_reply({.status = c.status, .headers = {}, .body = c.body, .final_url = {}})),
                  c.error);
    }
    // Status 204 is a success by number, but an empty body is no profile, so it must fail as well.
    // The chain needs a second entry, so the cause is kept below the general message.
    auto empty = read_profile_reply({.status = 204, .headers = {}, .body = "", .final_url = {}});
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().chain().front(), "unexpected profile reply");
    EXPECT_GE(empty.error().chain().size(), 2u);
}

TEST(Multipart, PartsInOrderWithTheirHeads) {
    // The boundary is passed in, which makes the whole body predictable. The optional file name
    // and type produce no header text when they are absent.
    auto form = encode_multipart(
        {FormPart{"variant", "slim", std::nullopt, std::nullopt}, FormPart{"file", "PNG", "skin.png", "image/png"}},
        "XyZ");
    EXPECT_EQ(form.content_type, "multipart/form-data; boundary=XyZ");
    EXPECT_EQ(form.body,
              "--XyZ\r\nContent-Disposition: form-data; name=\"variant\"\r\n\r\nslim\r\n"
              "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"skin.png\"\r\n"
              "Content-Type: image/png\r\n\r\nPNG\r\n--XyZ--\r\n");
}

// Skin and cape changes go to the fake services, texture downloads to a server of their own, so
// requests to the two can be told apart.
struct ProfileCalls : ::testing::Test {
    FakeServices services;
    testing::TestServer textures{testing::TestServer::Tls::on};
    HttpClientPtr client = FakeServices::client();
    Endpoints endpoints = services.endpoints();

    // The fake services leave the texture address at its default, so it is redirected here, before
    // a test uses the endpoints.
    ProfileCalls() { endpoints.textures_base = textures.base_url(); }
    // The destructor body runs before the members are destroyed, so the client is shut down while
    // both servers still exist.
    ~ProfileCalls() override { client->shut_down(); }

    // Matches by path only, so requests with different methods come back together, in the order
    // the server recorded them.
    std::vector<testing::RecordedRequest> sent(const std::string& path) {
        std::vector<testing::RecordedRequest> out;
        for (auto& r : services.server.requests())
            if (r.path == path) out.push_back(r);
        return out;
    }
};

TEST_F(ProfileCalls, UploadSendsTheModelAndThePngAsAForm) {
    std::string skin = png_header(64, 32, 300);
    // Only the exact text "slim" selects that model; an empty text and other spellings such as
    // "Slim" are sent as "classic".
    for (std::string variant : {"slim", "classic", "", "Slim", "SLIM"}) {
        SCOPED_TRACE(variant);
        auto profile = block_on(upload_skin(*client, endpoints, "mc-token", skin, variant));
        ASSERT_TRUE(profile) << profile.error().text();
        auto parts = services.uploaded_parts();
        ASSERT_EQ(parts.size(), 2u);
        // The fake server collects the parts from a map keyed by name, so they are recognised by
        // name and not by position.
        for (const auto& part : parts) {
            if (part.name == "variant") {
                EXPECT_EQ(part.content, variant == "slim" ? "slim" : "classic");
            } else {
                EXPECT_EQ(part.name, "file");
                EXPECT_EQ(part.filename, "skin.png");
                EXPECT_EQ(part.content_type, "image/png");
                EXPECT_EQ(part.content, skin);
            }
        }
    }
    auto requests = sent("/minecraft/profile/skins");
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer mc-token");
    EXPECT_EQ(requests[0].header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u);
}

TEST_F(ProfileCalls, BadImagesAreRefusedBeforeAnythingIsSent) {
    // The size fields end at byte 24 (16 bytes of signature and chunk head, then 4 each for width
    // and height), so 23 bytes are one too few to read the height.
    EXPECT_EQ(error_of(block_on(upload_skin(*client, endpoints, "t", png_header(64, 64).substr(0, 23), "slim"))),
              "A skin must be a PNG image.");
    EXPECT_EQ(error_of(block_on(upload_skin(*client, endpoints, "t", png_header(64, 128), "slim"))),
              "A skin must be 64 by 64 pixels (or the old 64 by 32); this image is 64 by 128.");
    // Both refusals happened locally: no upload reached the service.
    EXPECT_TRUE(sent("/minecraft/profile/skins").empty());
}

TEST_F(ProfileCalls, ReuploadFetchesTheWornSkinOverHttpsFromTheTextureServer) {
    std::string worn = png_header(64, 64, 100);
    textures.serve("/texture/abc", worn, "image/png");
    std::string https = textures.url("/texture/abc");
    std::string http = "http://" + https.substr(8);

    auto profile = block_on(reupload_skin_with_variant(*client, endpoints, "t", http, "slim"));
    ASSERT_TRUE(profile) << profile.error().text();
    // The texture server only speaks TLS, so a recorded hit means the http address was upgraded
    // before the download.
    EXPECT_EQ(textures.hits("/texture/abc"), 1);
    // The account's token is meant for the Minecraft services and must not go to the texture
    // server.
    EXPECT_TRUE(textures.requests()[0].header("Authorization").empty());
    auto parts = services.uploaded_parts();
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].name == "file" ? parts[0].content : parts[1].content, worn);

    // Look-alike hosts and other servers are refused before any request.
    std::string base = textures.base_url();
    // The second address begins with the whole base address, so a plain prefix comparison would
    // let it through. The first has no path, the next two name other servers, and the last has the
    // wrong scheme.
    for (std::string url :
         std::vector<std::string>{base, base + ".evil.example/texture/abc", "https://elsewhere.example/texture/abc",
                                  services.server.url("/texture/abc"), "ftp://" + base.substr(8) + "/texture/abc"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(error_of(block_on(reupload_skin_with_variant(*client, endpoints, "t", url, "slim"))),
                  "The current skin is not on Mojang's texture server.");
    }
    // The count is still the one from the first download, so none of the refused addresses caused
    // a request.
    EXPECT_EQ(textures.requests().size(), 1u);

    EXPECT_EQ(error_of(block_on(reupload_skin_with_variant(*client, endpoints, "t", textures.url("/gone"), "slim"))),
              "download the current skin: HTTP status 404 Not Found");
    // A downloaded skin has to pass the same size check as one supplied by the caller.
    textures.serve("/texture/tall", png_header(64, 128), "image/png");
    EXPECT_EQ(error_of(block_on(
                  reupload_skin_with_variant(*client, endpoints, "t", textures.url("/texture/tall"), "classic"))),
              "A skin must be 64 by 64 pixels (or the old 64 by 32); this image is 64 by 128.");
}

TEST_F(ProfileCalls, CapeIsShownWithPutAndHiddenWithDelete) {
    ASSERT_TRUE(block_on(set_official_cape(*client, endpoints, "t", std::string("cape-1"))));
    // An empty id is still an id and is sent with PUT; only a missing value hides the cape with
    // DELETE.
    ASSERT_TRUE(block_on(set_official_cape(*client, endpoints, "t", std::string())));
    ASSERT_TRUE(block_on(set_official_cape(*client, endpoints, "t", std::nullopt)));
    auto requests = sent("/minecraft/profile/capes/active");
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "PUT");
    EXPECT_EQ(requests[0].body, R"({"capeId":"cape-1"})");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[1].body, R"({"capeId":""})");
    EXPECT_EQ(requests[2].method, "DELETE");
    EXPECT_EQ(requests[2].body, "");
    EXPECT_EQ(requests[2].header("Authorization"), "Bearer t");
}

}  // namespace
}  // namespace corvanel
