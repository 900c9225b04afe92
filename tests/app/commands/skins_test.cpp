/*
 * Tests the skin and cape commands in two layers. The library tests work on files in a temporary
 * folder. The profile tests add signed-in accounts, a fake account service and a separate texture
 * server, and follow a change from the request to the override noted for the account. That note is
 * written once the service has accepted the change and answered with a readable profile, so the
 * refusal tests check that none was left. The clock is fixed, which makes the stored times and
 * revisions predictable.
 */
#include <gtest/gtest.h>

#include "app/skins.hpp"
#include "core/accounts/skin_library.hpp"
#include "core/support/minisign.hpp"
#include "tests/core/accounts/fake_services.hpp"
#include "tests/core/accounts/memory_keychain.hpp"
#include "tests/core/accounts/png_header.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::FakeServices;
using testing::MemoryKeychain;
using testing::png_header;
using testing::TempDir;
using testing::write_text;

// Milliseconds, used as the present time by all commands in these fixtures.
constexpr std::uint64_t now = 1'700'000'000'000;

// A call that succeeded by mistake yields "(no error)", so the comparison fails with a readable
// text.
std::string error_of(const testing::Reply& reply) { return reply ? "(no error)" : reply.error(); }

std::string data_url(const std::string& bytes) { return "data:image/png;base64," + encode_base64(bytes); }

// The folder comes before the harness and is therefore removed after the harness is gone. The
// clock is replaced here, before any command can read it.
struct SkinCommands : ::testing::Test {
    TempDir dir;
    CommandHarness h;

    SkinCommands() {
        h.app.data_dir = dir.path();
        h.app.clock = [] { return now; };
    }
};

TEST_F(SkinCommands, LibraryCommandsReplyWithTheEntriesAsStored) {
    EXPECT_EQ(h.call("skin_library").value(), Json::parse(R"({"skins":[],"capes":[],"active_cape":null})"));

    std::string skin_bytes = png_header(64, 64, 40);
    write_text(dir / "pick.png", skin_bytes);
    // The name is trimmed. The variant is matched by exact case, so "SLIM" is not recognised and
    // is stored as "classic".
    auto skin = h.call("skin_add", {{"path", (dir / "pick.png").string()}, {"name", " Alex "}, {"variant", "SLIM"}});
    ASSERT_TRUE(skin) << skin.error();
    std::string id = (*skin)["id"];
    EXPECT_EQ(*skin, (Json{{"id", id}, {"name", "Alex"}, {"variant", "classic"}, {"added_ms", now}}));
    EXPECT_EQ(error_of(h.call("skin_add", {{"path", (dir / "none.png").string()}, {"name", ""}, {"variant", ""}})),
              "read " + (dir / "none.png").string() + ": No such file or directory");

    // Any kind but exactly "cape" reads the skin.
    for (std::string kind : {"skin", "Cape", ""})
        EXPECT_EQ(h.call("skin_image", {{"kind", kind}, {"id", id}}).value(), data_url(skin_bytes));
    // The kind picks the prefix of the file name. The same id under "cape" leads to a file that
    // was not written, so the read fails.
    EXPECT_EQ(error_of(h.call("skin_image", {{"kind", "cape"}, {"id", id}})),
              "read " + (dir / "skins" / ("cape-" + id + ".png")).string() + ": No such file or directory");
    // An id with a slash is refused as an id, before it can become part of a path.
    EXPECT_EQ(error_of(h.call("skin_image", {{"kind", "skin"}, {"id", "x/y"}})), "bad skin id");

    // A cape frame is 64 by 32, so the taller images hold several frames and get a frame time: 100
    // when none is given, otherwise held between 20 and 1000, as 10 and 5000 show. The image 32
    // high is a single frame, so its 300 is dropped and null is stored.
    struct Case {
        Json frame_ms;
        std::uint32_t height;
        Json stored;
    } cases[] = {{nullptr, 64, 100}, {10, 128, 20}, {5000, 192, 1000}, {300, 32, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        Json args = {{"dataUrl", data_url(png_header(64, c.height))}, {"name", "cape"}};
        // For the null case the key is left out altogether, not sent as null.
        if (!c.frame_ms.is_null()) args["frameMs"] = c.frame_ms;
        auto cape = h.call("cape_save", args);
        ASSERT_TRUE(cape) << cape.error();
        EXPECT_EQ((*cape)["frame_ms"], c.stored);
        std::vector<std::string> keys;
        // Walking the entries checks their order too, and that frame_ms is present even when it is
        // null.
        for (const auto& item : cape->items()) keys.push_back(item.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "added_ms", "frame_ms"}));
    }
    // The pointer leads into a temporary reply, which lives to the end of this statement; the text
    // is copied out before that.
    std::string cape_id = *h.call("skin_library").value()["capes"][0]["id"].get_ptr<const std::string*>();
    ASSERT_EQ(h.call("cape_set_active", {{"id", cape_id}}).value(), Json(nullptr));
    EXPECT_EQ(h.call("skin_library").value()["active_cape"], cape_id);
    // A null id and a missing id both clear the active cape. It is set again in each round, so
    // that there is something to clear.
    for (Json args : {Json{{"id", nullptr}}, Json::object()}) {
        ASSERT_TRUE(h.call("cape_set_active", {{"id", cape_id}}));
        ASSERT_EQ(h.call("cape_set_active", args).value(), Json(nullptr));
        EXPECT_EQ(h.call("skin_library").value()["active_cape"], Json(nullptr));
    }
    EXPECT_EQ(error_of(h.call("cape_set_active", {{"id", "abc"}})), "That cape is no longer in the library.");

    // Removing an id the library does not hold is no error.
    EXPECT_EQ(h.call("skin_remove", {{"id", "0000"}}).value(), Json(nullptr));
    EXPECT_EQ(h.call("skin_remove", {{"id", id}}).value(), Json(nullptr));
    EXPECT_EQ(h.call("cape_remove", {{"id", cape_id}}).value(), Json(nullptr));
    auto library = h.call("skin_library").value();
    EXPECT_TRUE(library["skins"].empty());
    // Four capes were saved above and one was removed.
    EXPECT_EQ(library["capes"].size(), 3u);
    EXPECT_EQ(error_of(h.call("cape_remove", {{"id", "no.pe"}})), "bad cape id");
}

TEST_F(SkinCommands, CapeDataUrlsAreStrictPngBase64) {
    std::string cape = png_header(64, 32, 31);  // 31 bytes: padding needed
    // 31 bytes are ten groups of three and one byte over, so the text is 44 characters long and
    // ends in two "=". Cutting one of them off gives the wrongly padded case below.
    std::string good = encode_base64(cape);
    ASSERT_EQ(good.back(), '=');
    // The prefix must match to the letter. An empty payload decodes, but to something that is no
    // PNG, hence its different error. The rest fail in decoding: short padding, a line break, a
    // leading space, and the "-" and "_" of the URL alphabet.
    struct Case {
        std::string url, error;
    } cases[] = {
        {"data:image/jpeg;base64," + good, "expected a PNG"},
        {"DATA:image/png;base64," + good, "expected a PNG"},
        {"data:image/png," + good, "expected a PNG"},
        {"data:image/png;base64,", "A cape must be a PNG image."},
        {"data:image/png;base64," + good.substr(0, good.size() - 1), "not base64"},
        {"data:image/png;base64," + good.substr(0, 8) + "\n" + good.substr(8), "not base64"},
        {"data:image/png;base64, " + good, "not base64"},
        {"data:image/png;base64,-_" + good.substr(2), "not base64"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(error_of(h.call("cape_save", {{"dataUrl", c.url}, {"name", "c"}})).rfind(c.error, 0), 0u);
    }
    EXPECT_TRUE(h.call("cape_save", {{"dataUrl", "data:image/png;base64," + good}, {"name", "c"}}));
    // The frame time must fit an unsigned 32-bit number. -1 and 4294967296 lie one step outside
    // its range on either side, and they are refused, not clamped like the small and large values
    // of the library test.
    EXPECT_FALSE(h.call("cape_save", {{"dataUrl", data_url(cape)}, {"name", "c"}, {"frameMs", -1}}));
    EXPECT_FALSE(h.call("cape_save", {{"dataUrl", data_url(cape)}, {"name", "c"}, {"frameMs", 4294967296}}));
}

// Adds two accounts, one library skin and two local servers to the library fixture, whose
// constructor has already set the folder and the clock. Textures have a server of their own, so a
// test can count downloads apart from service calls. At the start Uuid-A is active and wears a
// skin from the texture server.
struct ProfileCommands : SkinCommands {
    FakeServices services;
    testing::TestServer textures{testing::TestServer::Tls::on};
    std::shared_ptr<MemoryKeychain> keychain = std::make_shared<MemoryKeychain>();
    std::string skin_id;

    ProfileCommands() {
        h.app.keychain = keychain;
        h.app.endpoints = services.endpoints();
        h.app.endpoints.textures_base = textures.base_url();
        h.app.http_client = FakeServices::client();
        sign_in({"Uuid-A", "uuid-b"}, "Uuid-A");
        // Goes to the library directly, so the fixture does not depend on the skin_add command.
        auto skin = add_skin(dir.path(), png_header(64, 64), "mine", "slim");
        skin_id = skin ? skin->id : "";
        textures.serve("/texture/worn", png_header(64, 32), "image/png");
        worn(textures.url("/texture/worn"));
    }

    // Replaces all accounts. The tokens run out 86,400,000 ms, one day, after the fixed clock, so
    // they count as valid. The active id is not checked against the list, which lets a test name
    // an account that is not there.
    void sign_in(std::vector<std::string> uuids, std::optional<std::string> active) {
        h.app.accounts = {};
        for (const auto& uuid : uuids)
            h.app.accounts.accounts.push_back({.uuid = uuid,
                                               .name = "name-" + uuid,
                                               .skin_url = std::nullopt,
                                               .ms_refresh_token = "refresh",
                                               .mc_token = "token-" + uuid,
                                               .mc_expires_ms = now + 86'400'000});
        h.app.accounts.active = std::move(active);
    }
    // Makes the service report this address as the worn skin. An inactive skin comes first in the
    // list, so code that took the first entry instead of the active one would be caught.
    void worn(const std::string& url) {
        services.set(&FakeServices::profile, 200,
                     R"({"id":"p","name":"Steve","skins":[{"id":"s0","state":"INACTIVE","url":"x"},)"
                     R"({"id":"s1","state":"ACTIVE","url":")" +
                         url + R"("}]})");
    }
    // Returns a copy made under the lock, as commands write to this map from other threads. The id
    // is turned into the same key the commands use, so any spelling of it finds the note.
    std::optional<SkinOverride> note(const std::string& uuid) {
        std::lock_guard guard(h.app.skin_overrides_lock);
        auto found = h.app.skin_overrides.find(skin_override_key(uuid));
        if (found == h.app.skin_overrides.end()) return std::nullopt;
        return found->second;
    }
    std::size_t sent_to_services() { return services.server.requests().size(); }
};

TEST_F(ProfileCommands, EveryCommandNeedsASignedInAccount) {
    const std::pair<const char*, Json> calls[] = {
        {"skin_profile", Json::object()},
        {"skin_use", {{"id", skin_id}, {"variant", "slim"}}},
        {"skin_set_variant", {{"variant", "slim"}}},
        {"skin_reset", Json::object()},
        {"official_cape", {{"capeId", "c"}}},
    };
    // No active account at all, and an active id that matches no account, count alike as signed
    // out.
    for (std::optional<std::string> active : {std::optional<std::string>(), std::optional<std::string>("gone")}) {
        sign_in({"Uuid-A"}, active);
        for (const auto& [name, args] : calls) {
            SCOPED_TRACE(name);
            EXPECT_EQ(error_of(h.call(name, args)),
                      "Sign in with a Microsoft account (Settings → Accounts) to change skins and capes.");
        }
    }
    // The refusals happen locally, without a single request.
    EXPECT_EQ(sent_to_services(), 0u);
    // skin_use looks at the id and the file first.
    EXPECT_EQ(error_of(h.call("skin_use", {{"id", "../a"}, {"variant", "slim"}})), "bad skin id");
    // The active account is still the missing one here, so a sign-in check placed first would have
    // given the other message.
    EXPECT_EQ(error_of(h.call("skin_use", {{"id", "abcd"}, {"variant", "slim"}})), "That skin file is missing.");
    EXPECT_TRUE(h.app.skin_overrides.empty());
}

TEST_F(ProfileCommands, ProfileRepliesAndRefusals) {
    auto profile = h.call("skin_profile");
    ASSERT_TRUE(profile) << profile.error();
    // The worn skin is the second entry, and the service sent neither field for it: a missing
    // variant becomes an empty string, a missing alias null.
    EXPECT_EQ((*profile)["skins"][1]["variant"], "");
    EXPECT_EQ((*profile)["skins"][1]["alias"], Json(nullptr));
    EXPECT_EQ(services.server.requests().back().header("Authorization"), "Bearer token-Uuid-A");

    // 401 and 429 have fixed sentences whatever the body says. Other codes show the status,
    // followed by the service's own message if the body is JSON and holds one; the HTML page is
    // left out.
    struct Case {
        int status;
        std::string body, error;
    } cases[] = {
        {401, R"({"errorMessage":"x"})", "The sign-in expired. Sign in again under Settings → Accounts."},
        {429, "{}", "Mojang limits how often skins can change. Wait a minute and try again."},
        {400, R"({"errorMessage":"Bad image"})", "Mojang refused the change (400 Bad Request): Bad image"},
        {500, "<html>down</html>", "Mojang refused the change (500 Internal Server Error)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // One canned answer serves uploads, resets and cape changes, so all three must word it the
        // same way.
        services.set(&FakeServices::skin_change, c.status, c.body);
        EXPECT_EQ(error_of(h.call("skin_use", {{"id", skin_id}, {"variant", "slim"}})), c.error);
        EXPECT_EQ(error_of(h.call("skin_reset")), c.error);
        EXPECT_EQ(error_of(h.call("official_cape", Json::object())), c.error);
    }
    // A success code is not enough: the reply must hold a profile. An empty one is reported as an
    // error, and no note is made.
    services.set(&FakeServices::skin_change, 204, "");
    EXPECT_EQ(error_of(h.call("skin_reset")).rfind("unexpected profile reply: ", 0), 0u);
    EXPECT_TRUE(h.app.skin_overrides.empty());  // no change was accepted

    services.set(&FakeServices::profile, 404, "");
    EXPECT_EQ(error_of(h.call("skin_profile")), "Mojang refused the change (404 Not Found)");
}

// Our own sentences keep what the page needs for the way out: the status's
// kind, the wait a 429 gives, and the words of a refusal.
TEST_F(ProfileCommands, RefusalsKeepTheKindOfTheirStatus) {
    // The wait comes from the Retry-After header alone, so the second 429 has none. An expired
    // sign-in has no kind of its own and counts as other.
    struct Case {
        int status;
        std::string body;
        httplib::Headers headers;
        ErrorKind kind;
        std::optional<std::uint32_t> wait_s;
        std::string said;
    } cases[] = {
        {429, "", {{"Retry-After", "60"}}, ErrorKind::rate_limited, 60, ""},
        {429, "{}", {}, ErrorKind::rate_limited, std::nullopt, ""},
        {503, "<html>down</html>", {}, ErrorKind::service_failing, std::nullopt, ""},
        {400,
         R"({"path":"/minecraft/profile/skins","errorMessage":"Bad image"})",
         {},
         ErrorKind::refused,
         std::nullopt,
         "Bad image"},
        {401, "", {}, ErrorKind::other, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        services.set(&FakeServices::skin_change, c.status, c.body, c.headers);
        // Unlike call, whose error is plain text, answer keeps the error object with its kind,
        // wait and message.
        auto reset = h.answer("skin_reset");
        ASSERT_FALSE(reset);
        EXPECT_EQ(reset.error().kind(), c.kind) << reset.error().text();
        EXPECT_EQ(reset.error().wait_s(), c.wait_s);
        EXPECT_EQ(reset.error().said(), c.said);
    }
}

TEST_F(ProfileCommands, TheOverrideFollowsUseThenVariantThenReset) {
    std::uint64_t clock = now;
    // Captured by reference, so raising the local variable moves the time the commands see.
    h.app.clock = [&clock] { return clock; };
    auto used = h.call("skin_use", {{"id", skin_id}, {"variant", "Slim"}});
    ASSERT_TRUE(used) << used.error();
    auto parts = services.uploaded_parts();
    ASSERT_EQ(parts.size(), 2u);
    // The two parts may arrive in either order, so the variant is picked by name. "Slim" with a
    // capital is sent as "classic".
    EXPECT_EQ(parts[0].name == "variant" ? parts[0].content : parts[1].content, "classic");
    auto first = note("UUID-A");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->file, dir / "skins" / ("skin-" + skin_id + ".png"));
    EXPECT_EQ(first->variant, "Slim");  // as the command received it
    // The revision is the time of the change, so a later change can be told from an earlier one.
    EXPECT_EQ(first->rev, now);
    EXPECT_FALSE(first->reset);

    clock += 7;
    // Cutting 8 characters removes the scheme, and the skin is then listed under plain http. The
    // texture server speaks TLS, so the command has to accept such an address and still fetch it
    // over https.
    worn("http://" + textures.url("/texture/worn").substr(8));
    ASSERT_TRUE(h.call("skin_set_variant", {{"variant", "classic"}}));
    // Found under yet another spelling of the same id.
    auto second = note("uuida");
    ASSERT_TRUE(second);
    EXPECT_EQ(second->file, first->file);  // carried over
    EXPECT_EQ(second->variant, "classic");
    EXPECT_EQ(second->rev, now + 7);

    ASSERT_TRUE(h.call("skin_reset"));
    auto reset = note("uuid-a");
    ASSERT_TRUE(reset);
    // A reset is itself a note, with no file or variant but with the flag set. That tells it apart
    // from an account without any note.
    EXPECT_FALSE(reset->file);
    EXPECT_FALSE(reset->variant);
    EXPECT_TRUE(reset->reset);

    ASSERT_TRUE(h.call("skin_set_variant", {{"variant", "slim"}}));
    auto after = note("uuid-a");
    EXPECT_FALSE(after->file);  // the reset left none to carry
    EXPECT_EQ(after->variant, "slim");
    EXPECT_FALSE(after->reset);
    // All four changes went into the one entry of this account.
    EXPECT_EQ(h.app.skin_overrides.size(), 1u);

    // A variant change with no earlier note records no file.
    sign_in({"Uuid-A", "uuid-b"}, "uuid-b");
    ASSERT_TRUE(h.call("skin_set_variant", {{"variant", "slim"}}));
    EXPECT_FALSE(note("uuid-b")->file);
}

TEST_F(ProfileCommands, SetVariantNeedsTheWornSkinOnTheTextureServer) {
    // The state must be "ACTIVE" in capitals; "active" does not mark a worn skin. The second
    // profile has no list of skins at all and gets the same answer.
    services.set(&FakeServices::profile, 200,
                 R"({"id":"p","name":"n","skins":[{"id":"s","state":"active","url":"u"}]})");
    EXPECT_EQ(error_of(h.call("skin_set_variant", {{"variant", "slim"}})), "This account has no skin to change.");
    services.set(&FakeServices::profile, 200, R"({"id":"p","name":"n"})");
    EXPECT_EQ(error_of(h.call("skin_set_variant", {{"variant", "slim"}})), "This account has no skin to change.");
    // The path is the right one but the host is not, so the address is refused without a download,
    // as the request count below confirms.
    worn("https://elsewhere.example/texture/worn");
    EXPECT_EQ(error_of(h.call("skin_set_variant", {{"variant", "slim"}})),
              "The current skin is not on Mojang's texture server.");
    EXPECT_TRUE(h.app.skin_overrides.empty());
    EXPECT_EQ(textures.requests().size(), 0u);
}

TEST_F(ProfileCommands, TheNoteGoesToTheAccountThatMadeTheChange) {
    // The player switches accounts while the upload is under way.
    services.server.route("POST", "/minecraft/profile/skins", [this](const httplib::Request&, httplib::Response& res) {
        {
            // This runs on the server's thread while the command waits for its answer, hence the
            // lock. It is released before the reply is written.
            std::lock_guard guard(h.app.accounts_lock);
            h.app.accounts.active = "uuid-b";
        }
        res.set_content(R"({"id":"p","name":"n"})", "application/json");
    });
    ASSERT_TRUE(h.call("skin_use", {{"id", skin_id}, {"variant", "slim"}}));
    // The account is settled when the command starts. Reading the active one again after the
    // upload would put the note on uuid-b.
    EXPECT_TRUE(note("Uuid-A"));
    EXPECT_FALSE(note("uuid-b"));

    // An account removed meanwhile gets no note.
    services.server.route("DELETE", "/minecraft/profile/skins/active",
                          [this](const httplib::Request&, httplib::Response& res) {
                              {
                                  // The switch above left uuid-b active, so the reset is made for
                                  // it, and its account is gone by the time the reply arrives.
                                  std::lock_guard guard(h.app.accounts_lock);
                                  remove_stored_account(h.app.accounts, "uuid-b");
                              }
                              res.set_content(R"({"id":"p","name":"n"})", "application/json");
                          });
    // The reset itself still succeeds; it is just the note that is skipped.
    ASSERT_TRUE(h.call("skin_reset"));
    EXPECT_FALSE(note("uuid-b"));
}

TEST(SkinOverrides, KeysIgnoreDashesAndCapitals) {
    EXPECT_EQ(skin_override_key("0A1B-C2D3-Ef"), "0a1bc2d3ef");
    EXPECT_EQ(skin_override_key(""), "");
    // The accented capital is more than one byte in UTF-8 and stays as it is, while the dash is
    // dropped.
    EXPECT_EQ(skin_override_key("É-x"), "Éx");  // only ASCII capitals change

    App app;
    app.clock = [] { return std::uint64_t(9); };
    set_skin_override(app, "AB-CD", fs::path("/f.png"), "slim", true);  // a reset drops the file
    EXPECT_FALSE(app.skin_overrides.at("abcd").file);
    // The same account in another spelling. This file is stored, and the next call, which names
    // none, must keep it.
    set_skin_override(app, "abcd", fs::path("/g.png"), std::nullopt, false);
    set_skin_override(app, "ABCD", std::nullopt, "classic", false);
    EXPECT_EQ(app.skin_overrides.at("abcd").file, fs::path("/g.png"));
    // Taken from the clock set above.
    EXPECT_EQ(app.skin_overrides.at("abcd").rev, 9u);
}

}  // namespace
}  // namespace corvanel
