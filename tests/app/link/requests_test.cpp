/*
 * Drives the game link's request handlers end to end: a client connects to the link's socket,
 * sends a handshake and then one JSON line per request, and the tests compare the reply with the
 * state the app is left in. The fixture `Requests` gives the app its own data folder, keychain,
 * web services and a fixed clock, so replies, saved files and shell events are predictable. A test
 * first arranges accounts or services on `h.app`, then sends requests through `ask` or `ask_line`,
 * then reads back accounts, skins, settings or recorded events. The fixture's one connection
 * carries the requests of a test in order, except where many connections are the subject.
 * `share_items` is called directly, without the link.
 */
#include "app/link/requests.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "app/link/link.hpp"
#include "app/online/share_install.hpp"
#include "app/state.hpp"
#include "core/accounts/signin.hpp"
#include "core/accounts/skin_library.hpp"
#include "core/online/shares.hpp"
#include "core/support/files.hpp"
#include "tests/app/link/link_client.hpp"
#include "tests/core/accounts/fake_services.hpp"
#include "tests/core/accounts/loopback_client.hpp"
#include "tests/core/accounts/memory_keychain.hpp"
#include "tests/core/accounts/png_header.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/status_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;

// Milliseconds. The app's clock always returns this value, so expiry times in the tests are exact
// offsets from it.
constexpr std::uint64_t now = 1'700'000'000'000;
const std::string stored_uuid = "0a1b2c3d-0000-4000-8000-00000000abcd";

// Name and game token carry the first four characters of the uuid, so a reply shows which account
// it came from: "ffff" gives "name-ffff" and "token-ffff". The token expires 86'400'000 ms, one
// day, after `now`, so it is still valid on the fixed clock.
Account account(const std::string& uuid) {
    return {.uuid = uuid,
            .name = "name-" + uuid.substr(0, 4),
            .skin_url = std::nullopt,
            .ms_refresh_token = "refresh",
            .mc_token = "token-" + uuid.substr(0, 4),
            .mc_expires_ms = now + 86'400'000};
}

// The sorted compact text of a JSON value, as the link writes it.
std::string text_of(const Json& value) { return nlohmann::json(value).dump(); }

// Members are destroyed in reverse order of declaration, so the harness goes before the services,
// keychain and folders it was set up with. The link and client need an earlier end, which the
// destructor gives them.
struct Requests : ::testing::Test {
    TempDir tmp;  // the socket's folder
    TempDir data;
    // Shared with the app, so a test can load the saved accounts again through the same keychain.
    std::shared_ptr<testing::MemoryKeychain> keychain = std::make_shared<testing::MemoryKeychain>();
    testing::FakeServices services;
    testing::CommandHarness h;
    std::shared_ptr<GameLink> link;
    std::unique_ptr<testing::LinkClient> client;

    // TMPDIR has to be set before the listener opens, because the socket's folder follows from it.
    // The app's parts are replaced before that too, so no request can be served with the defaults.
    Requests() {
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        h.app.data_dir = data.path();
        h.app.keychain = keychain;
        h.app.endpoints = services.endpoints();
        h.app.http_client = testing::FakeServices::client();
        h.app.clock = [] { return now; };
        link = *open_ipc_listener(h.ctx());
        client = std::make_unique<testing::LinkClient>(link->socket_path);
        // The handshake goes out once per connection; the requests that follow on it carry no
        // secret.
        client->send(testing::handshake(link->secret));
    }
    // The client hangs up before the link closes, and both are gone before TMPDIR is unset and
    // before `h`, whose context the link was opened with, is destroyed.
    ~Requests() override {
        client.reset();
        link.reset();
        ::unsetenv("TMPDIR");
    }

    // The whole reply line, as sent.
    std::string ask_line(const Json& request, int timeout_ms = 20'000) {
        // `dump` escapes line breaks inside strings, so a request stays on one line and the added
        // newline is what ends it.
        client->send(nlohmann::json(request).dump() + "\n");
        // No reply in time becomes a text that is not JSON, so the caller's comparison fails and
        // shows why.
        return client->read_line(timeout_ms).value_or("(no reply)");
    }
    // The reply's data; a failure as {"error": …}.
    Json ask(const Json& request) {
        std::string line = ask_line(request);
        // With exceptions off, a bad line parses to a discarded value. It is returned as a plain
        // string, so the failing comparison prints the line itself.
        Json reply = Json::parse(line, nullptr, false);
        if (reply.is_discarded()) return Json("(not JSON) " + line);
        // Anything but a literal `true` counts as failure, a missing "ok" included.
        if (reply["ok"] == true) return reply["data"];
        return Json::object({{"error", reply["error"]}});
    }
    // The same shape `ask` gives a refused request, so message and failure are checked in one
    // comparison.
    static Json failure(const std::string& message) { return Json::object({{"error", message}}); }

    // Replaces the last byte of the generated header with `fill`, so images of equal size can
    // still differ in content. An existing file of that name is written anew, as the cape test
    // does for each of its cases.
    fs::path write_png(const std::string& name, std::uint32_t width, std::uint32_t height, char fill = 'a') {
        fs::path path = tmp.path() / name;
        std::string bytes = testing::png_header(width, height, 200);
        bytes.back() = fill;
        testing::write_text(path, bytes);
        return path;
    }
};

// Compares the raw line, which also fixes the sorted keys, the compact form and the closing
// newline, and shows that the tokens stay out of the reply.
TEST_F(Requests, AccountsMarkTheActiveOne) {
    h.app.accounts.accounts = {account(stored_uuid), account("ffff")};
    h.app.accounts.active = "ffff";
    EXPECT_EQ(ask_line({{"cmd", "accounts"}}),
              "{\"data\":{\"accounts\":[{\"active\":false,\"name\":\"name-0a1b\",\"uuid\":\"" + stored_uuid +
                  "\"},{\"active\":true,\"name\":\"name-ffff\",\"uuid\":\"ffff\"}]},\"ok\":true}\n");
}

// Dashes and letter case of the asked uuid do not matter, but the reply and the saved active
// account use the stored spelling.
TEST_F(Requests, SwitchFindsTheStoredUuidHoweverItIsWritten) {
    h.app.accounts.accounts = {account("ffff"), account(stored_uuid)};
    h.app.accounts.active = "ffff";
    Json reply = ask({{"cmd", "switch"},
                      {"uuid",
                       "0A1B2C3D000040008000"
                       "00000000ABCD"}});
    EXPECT_EQ(text_of(reply), text_of(Json{{"name", "name-0a1b"}, {"token", "token-0a1b"}, {"uuid", stored_uuid}}));
    EXPECT_EQ(h.app.accounts.active, stored_uuid);
    // Loading again from the folder and keychain proves that the switch was saved and not just
    // changed in memory.
    EXPECT_EQ(load_accounts(data.path(), *keychain).active, stored_uuid);
    EXPECT_EQ(h.shell.events_named("accounts-changed").size(), 1u);

    // The first four digits of a stored uuid are no match; the whole uuid is needed. A missing
    // uuid gets the same message.
    EXPECT_EQ(ask({{"cmd", "switch"}, {"uuid", "0a1b"}}), failure(no_longer_signed_in_message));
    EXPECT_EQ(ask({{"cmd", "switch"}}), failure(no_longer_signed_in_message));
    // Still one event: the two refused switches announced nothing.
    EXPECT_EQ(h.shell.events_named("accounts-changed").size(), 1u);
}

// Follows one skin through three requests: `look` finds nothing, `set_skin` stores the file and
// leaves a note, and `look` then reads that note.
TEST_F(Requests, LookFindsTheNoteThatSetSkinWrote) {
    h.app.accounts.accounts = {account(stored_uuid)};
    EXPECT_EQ(text_of(ask({{"cmd", "look"}, {"uuid", stored_uuid}})), "{\"cape\":null,\"skin\":null}");

    fs::path file = write_png("My Skin.png", 64, 64);
    Json profile = ask({{"cmd", "set_skin"}, {"uuid", stored_uuid}, {"path", file.string()}, {"variant", "SLIM"}});
    // The helper named this account "name-0a1b", so "Steve" must come from the profile service's
    // answer.
    EXPECT_EQ(profile["name"], "Steve") << profile;
    auto library = load_skin_library(data.path());
    ASSERT_EQ(library.skins.size(), 1u);
    // Without a name in the request, the file name serves, less its extension.
    EXPECT_EQ(library.skins[0].name, "My Skin");
    EXPECT_EQ(h.shell.events_named("skins-changed").size(), 1u);

    // Asked in upper case while the skin was set in lower case, so the note must be found under
    // either spelling.
    Json look = ask({{"cmd", "look"}, {"uuid", "0A1B2C3D-0000-4000-8000-00000000ABCD"}});
    // The file shown is the library's copy, not the path the request gave.
    EXPECT_EQ(look["skin"]["file"], skin_file_path(data.path(), library.skins[0].id)->string());
    EXPECT_EQ(look["skin"]["variant"], "classic");  // only "slim" exactly is slim
    EXPECT_EQ(look["skin"]["reset"], false);
    EXPECT_TRUE(look["skin"]["rev"].is_number_unsigned());
}

// The path sent along does not exist, so the request could not succeed if it were read while an id
// is given.
TEST_F(Requests, SetSkinTakesTheLibraryIdOverThePath) {
    h.app.accounts.accounts = {account(stored_uuid)};
    auto added = add_skin(data.path(), testing::png_header(64, 64, 100), "Kept", "slim");
    ASSERT_TRUE(added);
    Json reply = ask({{"cmd", "set_skin"},
                      {"uuid", stored_uuid},
                      {"id", added->id},
                      {"path", "/no/such/file.png"},
                      {"variant", "slim"}});
    EXPECT_EQ(reply["name"], "Steve") << reply;
    // Wearing a skin by id reuses the stored entry; a second one would mean it had been added
    // again.
    EXPECT_EQ(load_skin_library(data.path()).skins.size(), 1u);
    EXPECT_EQ(ask({{"cmd", "look"}, {"uuid", stored_uuid}})["skin"]["variant"], "slim");

    // An id the library does not hold and a path that cannot be read fail with different messages.
    EXPECT_EQ(ask({{"cmd", "set_skin"}, {"uuid", stored_uuid}, {"id", "00ff00ff00ff00ff"}}),
              failure("That skin file is missing."));
    EXPECT_EQ(ask({{"cmd", "set_skin"}, {"uuid", stored_uuid}, {"path", "/no/such/file.png"}}),
              failure("Cannot read that file."));
}

// The image is stored before the account is looked up, so it stays in the library although the
// request fails. No "skins-changed" goes out in that case.
TEST_F(Requests, SetSkinForAStrangerKeepsTheSkinAndFails) {
    fs::path file = write_png("skin.png", 64, 64, 'q');
    EXPECT_EQ(ask({{"cmd", "set_skin"}, {"uuid", "1234"}, {"path", file.string()}}), failure(not_signed_in_message));
    EXPECT_EQ(load_skin_library(data.path()).skins.size(), 1u);
    EXPECT_TRUE(h.shell.events_named("skins-changed").empty());
}

// A frame time counts when it is a whole, positive number: 40 is kept, 5000 is lowered to 1000,
// and -20, 40.5 and "x" fall back to 100.
TEST_F(Requests, AddCapeFrameTimesAndNames) {
    const std::pair<Json, unsigned> cases[] = {
        {5000, 1000u},  // lowered to the longest frame
        {-20, 100u},    // not taken: the library's own default
        {40.5, 100u},  {"x", 100u}, {40, 40u},
    };
    // Runs from 'a' to 'e' over the five cases, so each cape differs in content from the one
    // before.
    char fill = 'a';
    for (const auto& [frame, stored] : cases) {
        SCOPED_TRACE(frame.dump());
        fs::path file = write_png("cape.png", 64, 64, fill++);  // two frames
        Json reply = ask({{"cmd", "add_cape"}, {"path", file.string()}, {"name", "  "}, {"frameMs", frame}});
        ASSERT_TRUE(reply.contains("id")) << reply;
        EXPECT_EQ(reply["frameMs"], stored);
        auto library = load_skin_library(data.path());
        // The newest cape stands first, and a name of blanks is stored as "Cape". Adding a cape
        // also makes it the active one, as the next check shows.
        EXPECT_EQ(library.capes.front().name, "Cape");
        EXPECT_EQ(library.active_cape, reply["id"].get<std::string>());
        EXPECT_EQ(reply["file"], cape_file_path(data.path(), library.capes.front().id)->string());
    }
    EXPECT_EQ(ask({{"cmd", "add_cape"}, {"path", "/no/such.png"}}), failure("Cannot read that file."));

    // The cape belongs to the library and not to an account, so a uuid nobody signed in with still
    // sees it. Its 40 ms are those of the last case above.
    Json look = ask({{"cmd", "look"}, {"uuid", "anyone"}});
    EXPECT_EQ(look["cape"]["frameMs"], 40u);
    // `set_cape` without an id takes the cape off, after which `look` reports null.
    EXPECT_EQ(text_of(ask({{"cmd", "set_cape"}})), "{}");
    EXPECT_TRUE(ask({{"cmd", "look"}, {"uuid", "anyone"}})["cape"].is_null());
}

// A profile that cannot be fetched does not fail the request: its error sits inside "profile"
// while skins and capes are listed as usual.
TEST_F(Requests, CosmeticsForAStrangerStillListTheLibrary) {
    auto skin = add_skin(data.path(), testing::png_header(64, 64, 100), "One", "classic");
    ASSERT_TRUE(skin);
    Json reply = ask({{"cmd", "cosmetics"}, {"uuid", "nobody"}});
    EXPECT_EQ(text_of(reply["profile"]), text_of(failure(not_signed_in_message)));
    ASSERT_EQ(reply["skins"].size(), 1u);
    EXPECT_EQ(text_of(reply["skins"][0]), text_of(Json{{"file", skin_file_path(data.path(), skin->id)->string()},
                                                       {"id", skin->id},
                                                       {"name", "One"},
                                                       {"variant", "classic"}}));
    EXPECT_TRUE(reply["capes"].empty());
    EXPECT_TRUE(reply["activeCape"].is_null());

    // Signing in between two requests on the same connection is enough; the next request sees the
    // new account.
    h.app.accounts.accounts = {account(stored_uuid)};
    services.set(
        &testing::FakeServices::profile, 200,
        R"({"id":"u","name":"Steve","skins":[{"id":"s","state":"ACTIVE","url":"https://t/s","variant":"CLASSIC"}],"capes":[]})");
    Json signed_in = ask({{"cmd", "cosmetics"}, {"uuid", stored_uuid}});
    EXPECT_EQ(signed_in["profile"]["name"], "Steve") << signed_in;
}

// With no skin in the profile there is nothing whose variant could change, so the request is
// refused.
TEST_F(Requests, SetVariantNeedsAWornSkin) {
    h.app.accounts.accounts = {account(stored_uuid)};
    services.set(&testing::FakeServices::profile, 200, R"({"id":"u","name":"Steve","skins":[],"capes":[]})");
    EXPECT_EQ(ask({{"cmd", "set_variant"}, {"uuid", stored_uuid}, {"variant", "slim"}}),
              failure("This account wears the default skin; choose a skin first."));
    // Naming no cape is accepted here, and the reply is the profile again.
    EXPECT_EQ(ask({{"cmd", "set_official_cape"}, {"uuid", stored_uuid}})["name"], "Steve");
    // The one event belongs to the cape request; the refused variant change sent none.
    EXPECT_EQ(h.shell.events_named("skins-changed").size(), 1u);
}

// The list is compared in order: the window is unminimized, then shown, then focused, before the
// event can tell the page what to open.
TEST_F(Requests, OpenAccountsBringsTheWindowForward) {
    EXPECT_EQ(ask_line({{"cmd", "open_accounts"}}), "{\"data\":{},\"ok\":true}\n");
    EXPECT_EQ(h.shell.calls(),
              (std::vector<std::string>{"unminimize_main_window", "show_main_window", "focus_main_window"}));
    EXPECT_EQ(h.shell.events_named("open-accounts").size(), 1u);
}

// Names match exactly, so "Dark" is refused just like a missing theme.
TEST_F(Requests, SetThemeTakesOnlyTheThreeNames) {
    EXPECT_EQ(ask({{"cmd", "set_theme"}, {"theme", "Dark"}}), failure("Unknown theme."));
    EXPECT_EQ(ask({{"cmd", "set_theme"}}), failure("Unknown theme."));
    // Checked before the valid request, since a refused theme must not even create the settings
    // file.
    EXPECT_FALSE(fs::exists(data / "settings.json"));
    EXPECT_EQ(ask_line({{"cmd", "set_theme"}, {"theme", "oled"}}), "{\"data\":null,\"ok\":true}\n");
    EXPECT_EQ(current_settings(h.app).theme, "oled");
    EXPECT_NE(testing::read_text(data / "settings.json").find("\"oled\""), std::string::npos);
    auto events = h.shell.events_named("theme-changed");
    ASSERT_EQ(events.size(), 1u);
    // The payload is the bare name, not an object around it.
    EXPECT_EQ(events[0].payload, "oled");
}

// The event has the same four fields whatever the request held: absent ones are null, and the
// whole number 12 arrives as 12.0.
TEST_F(Requests, MusicControlSendsThePayloadToThePlayer) {
    EXPECT_EQ(ask_line({{"cmd", "music_control"}, {"action", "seek"}, {"value", 12}}), "{\"data\":null,\"ok\":true}\n");
    auto events = h.shell.events_named("music-control");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(nlohmann::json(events[0].payload).dump(),
              "{\"action\":\"seek\",\"folder\":null,\"path\":null,\"value\":12.0}");

    EXPECT_EQ(ask({{"cmd", "music_control"}, {"action", "stop"}}), failure("Unknown music action \"stop\"."));
    // A missing action is treated like an empty one, hence the empty quotes in the message.
    EXPECT_EQ(ask({{"cmd", "music_control"}}), failure("Unknown music action \"\"."));
    EXPECT_EQ(h.shell.events_named("music-control").size(), 1u);

    // The text "5" is not taken as a number, so "value" becomes null while the rest of the request
    // still goes through.
    ask({{"cmd", "music_control"}, {"action", "play_track"}, {"value", "5"}, {"path", "/m/a.mp3"}});
    EXPECT_EQ(nlohmann::json(h.shell.events_named("music-control").back().payload).dump(),
              "{\"action\":\"play_track\",\"folder\":null,\"path\":\"/m/a.mp3\",\"value\":null}");
}

// Sends 140 entries, 70 folders each followed by a number. The 64th text, "m63", is entry 127, so
// a limit counted over entries would keep just 32 folders.
TEST_F(Requests, MusicFoldersTakeTheFirst64TextsAndReload) {
    std::vector<std::string> made;
    Json given = Json::array();
    for (int i = 0; i < 70; ++i) {
        fs::path folder = tmp.path() / ("m" + std::to_string(i));
        fs::create_directories(folder);
        made.push_back(folder.string());
        given.push_back(made.back());
        given.push_back(i);  // numbers are skipped and not counted
    }
    Json reply = ask({{"cmd", "music_folders"}, {"folders", given}});
    ASSERT_TRUE(reply.contains("folders")) << reply;
    EXPECT_EQ(reply["folders"], Json(std::vector<std::string>(made.begin(), made.begin() + 64)));
    // The folders exist but hold no files, so there are no tracks to list.
    EXPECT_TRUE(reply["tracks"].empty());
    EXPECT_TRUE(reply.contains("prefs"));
    EXPECT_EQ(current_settings(h.app).music_folders.size(), 64u);
    auto events = h.shell.events_named("music-control");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(text_of(events[0].payload), "{\"action\":\"reload\"}");

    // Not a list: refused, and the saved folders stay.
    EXPECT_EQ(ask({{"cmd", "music_folders"}, {"folders", made[0]}}), failure("folders must be a list."));
    // A missing list is refused too, so leaving the field out cannot clear the saved folders. An
    // empty list, below, does clear them.
    EXPECT_EQ(ask({{"cmd", "music_folders"}}), failure("folders must be a list."));
    EXPECT_EQ(current_settings(h.app).music_folders.size(), 64u);
    EXPECT_EQ(ask({{"cmd", "music_folders"}, {"folders", Json::array()}})["folders"], Json::array());
    EXPECT_TRUE(current_settings(h.app).music_folders.empty());
}

// Having nothing to report is a success with null data, not a failure, so the game need not tell
// the two apart by message.
TEST_F(Requests, MusicWithNothingPlaying) {
    EXPECT_EQ(ask_line({{"cmd", "music_cover"}}), "{\"data\":{\"png\":null},\"ok\":true}\n");
    EXPECT_EQ(ask_line({{"cmd", "music_now"}}), "{\"data\":null,\"ok\":true}\n");
    EXPECT_EQ(ask_line({{"cmd", "presence"}, {"where", "server"}}), "{\"data\":null,\"ok\":true}\n");
    Json library = ask({{"cmd", "music_library"}});
    EXPECT_EQ(text_of(library), "{\"folders\":[],\"prefs\":null,\"tracks\":[]}");
}

// Kind and id become parts of the address, so an unlisted kind or an id with a slash is refused.
TEST_F(Requests, SpotifyItemsOpenOnTheirPage) {
    EXPECT_EQ(ask_line({{"cmd", "spotify_open"}, {"kind", "track"}, {"id", "4uLU6hMCjMI75M1A2tKUQC"}}),
              "{\"data\":null,\"ok\":true}\n");
    EXPECT_EQ(ask({{"cmd", "spotify_open"}, {"kind", "user"}, {"id", "abc"}}), failure("Not a Spotify link."));
    EXPECT_EQ(ask({{"cmd", "spotify_open"}, {"kind", "track"}, {"id", "a/b"}}), failure("Not a Spotify link."));
    // One call in total shows that the refused requests opened nothing.
    EXPECT_EQ(h.shell.calls(),
              (std::vector<std::string>{"open_url https://open.spotify.com/track/4uLU6hMCjMI75M1A2tKUQC"}));
}

// Three stages with the conditions added one by one: first an account is needed, then a saved
// online token, and then the search reaches the service.
TEST_F(Requests, SpotifySearchGoesThroughTheOnlineService) {
    // No account exists yet, so this fails before tokens are looked for.
    EXPECT_EQ(ask({{"cmd", "spotify_search"}, {"query", "x"}}), failure("Sign in with your Microsoft account first."));
    h.app.accounts.accounts = {account(stored_uuid)};
    h.app.accounts.active = stored_uuid;
    EXPECT_EQ(ask({{"cmd", "spotify_search"}, {"query", "x"}}),
              failure("Play once with Corvanel Client (online features on) to search Spotify."));

    testing::TestServer online;
    std::string seen_query, seen_auth;
    online.get("/v1/spotify/search", [&](const httplib::Request& request, httplib::Response& response) {
        seen_query = request.get_param_value("q");
        seen_auth = request.get_header_value("Authorization");
        response.set_header("Connection", "close");  // no idle connection for the server to wait out
        response.set_content(R"({"tracks":[{"id":"t1"}]})", "application/json");
    });
    h.app.endpoints.online_base = online.base_url();
    // Two instances hold a token for the same player, valid for five and two hours (3'600'000 ms
    // each). The one valid longest must be sent.
    std::string online_json = "{\"" + stored_uuid + "\":{\"token\":\"tok-long\",\"expires\":" +
                              std::to_string(now + 5 * std::uint64_t{3'600'000}) + "}}";
    testing::write_text(data / "instances" / "a" / "config" / "corvanel" / "online.json", online_json);
    testing::write_text(data / "instances" / "b" / "config" / "corvanel" / "online.json",
                        "{\"" + stored_uuid + "\":{\"token\":\"tok-short\",\"expires\":" +
                            std::to_string(now + 2 * std::uint64_t{3'600'000}) + "}}");
    // The spaces around the query are trimmed before it is sent, while the service's answer is
    // passed on as it came.
    EXPECT_EQ(ask_line({{"cmd", "spotify_search"}, {"query", "  daft punk "}}),
              "{\"data\":{\"tracks\":[{\"id\":\"t1\"}]},\"ok\":true}\n");
    EXPECT_EQ(seen_query, "daft punk");
    EXPECT_EQ(seen_auth, "Bearer tok-long");
}

// The game's pattern, many short connections at once, each a request that
// goes to one host that accepts and never answers: every request opens its own
// connection and gets its own failure, none waits behind another's handshake.
TEST_F(Requests, ManyShortConnectionsToAStalledHostEachGetTheirOwnReply) {
    h.app.accounts.accounts = {account(stored_uuid)};
    h.app.accounts.active = stored_uuid;
    testing::write_text(data / "instances" / "a" / "config" / "corvanel" / "online.json",
                        "{\"" + stored_uuid + "\":{\"token\":\"tok\",\"expires\":" +
                            std::to_string(now + 5 * std::uint64_t{3'600'000}) + "}}");
    auto stalling = std::make_unique<testing::StatusServer>("", testing::StatusServer::Mode::silent);
    h.app.endpoints.online_base = "https://" + stalling->address();
    HttpClientOptions options = testing::FakeServices::client()->options();
    // A connect timeout could otherwise produce the expected failure by itself and hide a request
    // stuck behind another.
    options.connect_timeout = std::chrono::minutes(10);  // only the hang guard may end a stuck wait
    h.app.http_client = *build_http_client(options);

    constexpr std::size_t connections = 6;
    std::vector<std::unique_ptr<testing::LinkClient>> clients;
    for (std::size_t i = 0; i < connections; ++i) {
        clients.push_back(std::make_unique<testing::LinkClient>(link->socket_path));
        // Handshake and request leave in one write and the sending side closes at once, so the
        // link has to answer a client that has already finished sending.
        clients.back()->send(testing::handshake(link->secret) + R"({"cmd":"spotify_search","query":"q"})" + "\n");
        clients.back()->close_sending();
    }
    // No handshake is ever answered, so six first reads can come about only if six connections are
    // open side by side. Sharing or queueing would stop the count at a lower number.
    EXPECT_TRUE(testing::wait_until([&] { return stalling->first_reads().size() == connections; }))
        << stalling->first_reads().size() << " connections";
    stalling.reset();  // every handshake ends with its connection
    const int wait_ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(testing::hang_guard).count());
    for (auto& c : clients) {
        // Reads until the link closes the connection, so what is parsed is the complete answer.
        auto reply = c->read_to_end(wait_ms);
        ASSERT_TRUE(reply);
        EXPECT_EQ(Json::parse(*reply, nullptr, false)["ok"], false) << *reply;
    }
}

// Kinds are compared exactly: "Pack" and "modpack " with its trailing space are unknown. The
// number 21 is no version either, since a Minecraft version must be text. A plain "pack" is turned
// away because no instance is named.
TEST_F(Requests, SharesFromTheGameInstallOnlyModpacks) {
    const std::pair<Json, std::string> cases[] = {
        {Json{{"kind", "pack"}, {"payload", {{"project", "p"}}}}, "Pick the instance to add the pack to."},
        {Json{{"kind", "Pack"}}, "This share cannot be installed."},
        {Json{{"kind", "modpack "}}, "This share cannot be installed."},
        {Json(nullptr), "This share cannot be installed."},
        {Json{{"kind", "modpack"}, {"payload", {{"minecraft", 21}}}}, "This modpack names no Minecraft version."},
    };
    for (const auto& [share, message] : cases) {
        SCOPED_TRACE(share.dump());
        EXPECT_EQ(ask({{"cmd", "install_share"}, {"share", share}}), failure(message));
    }
}

TEST_F(Requests, AModpackShareStartsItsInstallTask) {
    // Every game service is a closed loopback port: the task starts and fails.
    for (auto base :
         {&Endpoints::version_manifest_url, &Endpoints::resources_base, &Endpoints::libraries_base,
          &Endpoints::fabric_meta, &Endpoints::fabric_maven, &Endpoints::adoptium_api, &Endpoints::modrinth_api})
        h.app.endpoints.*base = "http://127.0.0.1:9";
    // The share carries no name, which is why the task's label ends in "Shared".
    Json share = {{"kind", "modpack"}, {"payload", {{"minecraft", "1.21.4"}, {"mods", {{{"version", "AbCd1234"}}}}}}};
    Json reply = ask({{"cmd", "install_share"}, {"share", share}});
    ASSERT_TRUE(reply.contains("task")) << reply;
    std::string id = reply["task"];
    EXPECT_TRUE(id.starts_with("task-")) << id;
    // The reply arrives with the task's id while the install may still be running, so the outcome
    // has to be awaited before it is checked.
    ASSERT_TRUE(h.shell.wait_for_event("task-done", id));
    for (const auto& event : h.shell.events_named("task-done")) {
        if (event.payload["id"] != id) continue;
        EXPECT_EQ(event.payload["label"], "Installing Shared");
        EXPECT_EQ(event.payload["ok"], false);
    }
}

// An id is exactly eight letters or digits given as text: seven, nine, a dash, a number or a bare
// string in place of an object drop the item. Further fields such as "project" do no harm, order
// is kept, and a value that is not a list gives an empty result.
TEST(ShareItems, OnlyModrinthVersionIdsBecomeReferences) {
    Json items =
        Json::array({Json{{"version", "AbCd1234"}}, Json{{"version", "AbCd123"}}, Json{{"version", "AbCd12345"}},
                     Json{{"version", "AbCd-234"}}, Json{{"version", 12345678}}, Json("AbCd1234"),
                     Json{{"version", "zzzz9999"}, {"project", "p"}}});
    EXPECT_EQ(share_items(items), (std::vector<std::string>{"version:AbCd1234", "version:zzzz9999"}));
    EXPECT_TRUE(share_items(Json::object()).empty());
}

// The player's browser for "add": waits for the authorize address, then calls
// the redirect with its state and a code.
TEST_F(Requests, AddSignsInThroughTheBrowserAndStoresTheAccount) {
    // Runs on its own thread because `ask_line` below blocks until the sign-in has finished. The
    // hang guard bounds the loop, so the join cannot wait forever when no address is opened.
    std::thread browser([&] {
        for (auto until = std::chrono::steady_clock::now() + testing::hang_guard;
             std::chrono::steady_clock::now() < until;) {
            for (const auto& call : h.shell.calls()) {
                if (!call.starts_with("open_url ")) continue;
                // Cuts one query value out of the recorded call. The 2 skips the leading "&" or
                // "?" and the "=", so for "state" the value starts 7 characters after the match.
                // For the last parameter `find` returns npos, and the huge length makes `substr`
                // run to the end.
                auto param = [&](const std::string& name) {
                    auto at = call.find("&" + name + "=");
                    if (at == std::string::npos) at = call.find("?" + name + "=");
                    auto start = at + name.size() + 2;
                    return call.substr(start, call.find('&', start) - start);
                };
                std::string uri = param("redirect_uri");
                // The address is percent-encoded, so "%3A" is a colon and the last one precedes
                // the port. `stoi` stops at the first character that is no digit: "%3A5123%2F"
                // gives 5123.
                int port = std::stoi(uri.substr(uri.rfind("%3A") + 3));
                // The state goes back exactly as it stood in the authorize address, without
                // decoding.
                testing::browse(port, testing::get_request("/?code=the-code&state=" + param("state")));
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::string reply = ask_line({{"cmd", "add"}});
    browser.join();
    EXPECT_EQ(reply, "{\"data\":{\"name\":\"Steve\",\"uuid\":\"uuid-1\"},\"ok\":true}\n");
    EXPECT_EQ(h.app.accounts.active, "uuid-1");
    EXPECT_EQ(load_accounts(data.path(), *keychain).accounts.size(), 1u);
    EXPECT_EQ(h.shell.events_named("accounts-changed").size(), 1u);
    // Opening the browser is the single shell call, so the address was opened once.
    ASSERT_EQ(h.shell.calls().size(), 1u);
    EXPECT_TRUE(h.shell.calls()[0].find("/consumers/oauth2/v2.0/authorize?client_id=") != std::string::npos);
}

}  // namespace
}  // namespace corvanel
