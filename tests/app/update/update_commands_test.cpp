#include <gtest/gtest.h>

#include <cstdlib>

#include "app/update/update.hpp"
#include "core/support/digest.hpp"
#include "tests/app/update/update_fixture.hpp"
#include "tests/support/command_harness.hpp"

namespace corvanel {
namespace {

using testing::CommandHarness;
using testing::read_text;
using testing::TestServer;
using testing::UpdateService;

class UpdateCommands : public ::testing::Test {
protected:
    UpdateService service;  // outlives the launcher's pooled connections to it
    CommandHarness harness;
    UpdateBuildSettings build{service.server.url("/updates"), service.keys.public_key_base64, "1.0.5"};

    void SetUp() override {
        HttpClientOptions options;
        options.ca_file = TestServer::ca_file();
        harness.app.http_client = *build_http_client(options);
        ::setenv("APPIMAGE", service.appimage.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("APPIMAGE"); }

    // Publishes a package and a feed for it at `feed_path` under /updates.
    void offer(const std::string& feed_path, const std::string& version, std::optional<std::string> sha256 = {},
               std::string signed_bytes = {}) {
        std::string bytes = "program " + version;
        auto url = service.publish("Corvanel-" + version + ".AppImage", bytes);
        service.serve_feed("/updates" + feed_path,
                           service.feed(version, url, signed_bytes.empty() ? bytes : signed_bytes, sha256));
    }

    Result<Json> check() {
        auto ctx = harness.ctx();
        return block_on(check_update_using(ctx, build));
    }
    Result<Json> install(std::optional<std::string> tag = std::nullopt) {
        auto ctx = harness.ctx();
        return block_on(install_update_using(ctx, tag, build));
    }
    bool exit_requested() {
        auto calls = harness.shell.calls();
        return std::find(calls.begin(), calls.end(), "request_exit 0") != calls.end();
    }
    void expect_not_installed(const Result<Json>& result, const std::string& text) {
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), text);
        EXPECT_EQ(read_text(service.appimage), "installed 1.0.5");
        EXPECT_FALSE(exit_requested());
    }
};

TEST_F(UpdateCommands, NoUpdateWhenTheChannelOffersNothingNewer) {
    for (std::string offered : {"1.0.5", "1.0.4", "1.0.5-beta.1"}) {
        SCOPED_TRACE(offered);
        offer("/stable/latest.json", offered);
        auto reply = check();
        ASSERT_TRUE(reply) << reply.error().text();
        EXPECT_EQ(*reply, Json::parse(R"({"current":"1.0.5","version":null,"notes":null,"channel":"stable"})"));
        expect_not_installed(install(), "That version is already installed.");
    }
}

TEST_F(UpdateCommands, AnUpdateIsReportedThenInstalledAndTheProgramRestarts) {
    harness.app.settings.update_channel = "beta";
    std::string bytes = "program 1.1.0-beta.1";
    offer("/beta/latest.json", "1.1.0-beta.1", digest_hex(HashKind::sha256, bytes));
    auto reply = check();
    ASSERT_TRUE(reply) << reply.error().text();
    EXPECT_EQ(*reply, (Json{{"current", "1.0.5"},
                            {"version", "1.1.0-beta.1"},
                            {"notes", "Notes for 1.1.0-beta.1"},
                            {"channel", "beta"}}));
    EXPECT_EQ(read_text(service.appimage), "installed 1.0.5");  // checking installs nothing

    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(read_text(service.appimage), bytes);
    EXPECT_TRUE(exit_requested());
    ASSERT_TRUE(harness.app.restart_after_exit);
    EXPECT_EQ(harness.app.restart_after_exit->program, service.appimage);
}

TEST_F(UpdateCommands, AChosenTagInstallsThatReleaseEvenWhenOlder) {
    offer("/v/1.0.4/latest.json", "1.0.4");
    offer("/v/1.0.5/latest.json", "1.0.5");
    expect_not_installed(install("v1.0.5"), "That version is already installed.");

    auto installed = install("vv1.0.4");
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(read_text(service.appimage), "program 1.0.4");
    EXPECT_EQ(service.server.hits("/updates/v/1.0.4/latest.json"), 1);
}

TEST_F(UpdateCommands, ABadSignatureIsNeverInstalled) {
    offer("/stable/latest.json", "1.0.6", std::nullopt, "some other program");
    expect_not_installed(install(),
                         "The update was not installed: the package's signature is not valid. The current version "
                         "keeps working.");
}

TEST_F(UpdateCommands, TheChecksumDecidesWhenTheEntryNamesTheDownload) {
    offer("/stable/latest.json", "1.0.6", std::string(64, '0'));
    expect_not_installed(
        install(), "The update was not installed: its checksum does not match. The current version keeps working.");
    offer("/stable/latest.json", "1.0.6", "abc");  // a shorter text is a mismatch too
    expect_not_installed(
        install(), "The update was not installed: its checksum does not match. The current version keeps working.");

    std::string upper = digest_hex(HashKind::sha256, "program 1.0.6");
    std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
    offer("/stable/latest.json", "1.0.6", upper);
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(read_text(service.appimage), "program 1.0.6");
}

TEST_F(UpdateCommands, AnEntryWhoseUrlIsWrittenDifferentlySkipsTheChecksum) {
    std::string bytes = "program 1.0.6";
    auto url = service.publish("Corvanel-1.0.6.AppImage", bytes);
    auto feed = service.feed("1.0.6", "HTTPS" + url.substr(5), bytes, std::string(64, '0'));
    service.serve_feed("/updates/stable/latest.json", feed);
    auto installed = install();
    ASSERT_TRUE(installed) << installed.error().text();
    EXPECT_EQ(read_text(service.appimage), bytes);
}

TEST_F(UpdateCommands, OnlyAnHttpsUpdateServerReplacesTheBuiltInOne) {
    TestServer plain;
    TestServer mirror(TestServer::Tls::on);
    offer("/stable/latest.json", "1.0.6");
    mirror.serve("/u/stable/latest.json", R"({"version":"1.0.7","platforms":{}})", "application/json");

    harness.app.settings.update_repo = "http://127.0.0.1:" + std::to_string(plain.port()) + "/u";
    EXPECT_EQ((*check())["version"], "1.0.6");
    EXPECT_TRUE(plain.requests().empty());

    harness.app.settings.update_repo = "  " + mirror.url("/u") + "//  ";
    auto reply = check();
    ASSERT_FALSE(reply);  // the mirror's feed was read: it has no package for this system
    EXPECT_EQ(reply.error().text(),
              "Could not reach the update server: the update feed has no package for linux-x86_64-appimage");
    EXPECT_EQ(mirror.hits("/u/stable/latest.json"), 1);
}

TEST_F(UpdateCommands, FailuresReadingTheFeedOrPackage) {
    auto feed_url = service.server.url("/updates/stable/latest.json");
    auto check_failed = check();
    ASSERT_FALSE(check_failed);
    EXPECT_EQ(check_failed.error().text(),
              "Could not reach the update server: GET " + feed_url + ": HTTP status 404 Not Found");
    auto install_failed = install();
    ASSERT_FALSE(install_failed);
    EXPECT_EQ(install_failed.error().text(), "GET " + feed_url + ": HTTP status 404 Not Found");

    auto missing = service.server.url("/files/missing.AppImage");
    service.serve_feed("/updates/stable/latest.json", service.feed("1.0.6", missing, "x"));
    expect_not_installed(install(), "The update was not installed: GET " + missing +
                                        ": HTTP status 404 Not Found. The current version keeps working.");
}

// The update server's own trouble reads as such on the page, with a 429's wait,
// whether the check or the download met it.
TEST_F(UpdateCommands, TheServersTroubleKeepsItsKind) {
    struct Case {
        int status;
        httplib::Headers headers;
        ErrorKind kind;
        std::optional<std::uint32_t> wait_s;
    } cases[] = {
        {503, {}, ErrorKind::service_failing, std::nullopt},
        {429, {{"Retry-After", "120"}}, ErrorKind::rate_limited, 120},
    };
    auto answering = [&](const std::string& path, const Case& c) {
        service.server.get(path, [c](const httplib::Request&, httplib::Response& response) {
            response.status = c.status;
            response.headers = c.headers;
            response.set_content("<html><body>busy</body></html>", "text/html");
        });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        answering("/updates/stable/latest.json", c);
        for (const auto& failed : {check(), install()}) {
            ASSERT_FALSE(failed);
            EXPECT_EQ(failed.error().kind(), c.kind) << failed.error().text();
            EXPECT_EQ(failed.error().wait_s(), c.wait_s);
        }

        std::string url = service.server.url("/files/busy.AppImage");
        service.serve_feed("/updates/stable/latest.json", service.feed("1.0.6", url, "x"));
        answering("/files/busy.AppImage", c);
        auto failed = install();
        expect_not_installed(failed, "The update was not installed: GET " + url + ": " + http_status_text(c.status) +
                                         ". The current version keeps working.");
        EXPECT_EQ(failed.error().kind(), c.kind);
        EXPECT_EQ(failed.error().wait_s(), c.wait_s);
    }
}

TEST_F(UpdateCommands, NothingHappensWhileAGameRuns) {
    offer("/stable/latest.json", "1.0.6");
    harness.app.games.add_running("survival", nullptr);
    harness.app.games.put_warm(WarmGame{"warm", "", nullptr, nullptr, 0});
    expect_not_installed(install("v" + std::string(33, '1')), "That is not a version number.");
    for (std::string bad : {"vvv", "1.0 6", "1.0.6+b"})
        expect_not_installed(install(bad), "That is not a version number.");
    expect_not_installed(install(), "Close the game before updating the launcher.");
    EXPECT_TRUE(harness.app.games.has_warm());
    EXPECT_EQ(service.server.hits("/updates/stable/latest.json"), 0);

    harness.app.games.remove_running("survival", nullptr);
    ASSERT_TRUE(install());
    EXPECT_FALSE(harness.app.games.has_warm());  // stopped before the install
}

TEST_F(UpdateCommands, TheUpdaterReadsOneNormalisedAddressWith120Seconds) {
    auto setup = build_updater(harness.app, "https://u.example:8443/a/../stable/latest.json", build);
    ASSERT_TRUE(setup);
    EXPECT_EQ(setup->endpoints, std::vector<std::string>{"https://u.example:8443/stable/latest.json"});
    EXPECT_EQ(setup->timeout, std::chrono::seconds(120));
    EXPECT_EQ(setup->target.kind, InstallKind::appimage);
    EXPECT_EQ(setup->http.ca_file, TestServer::ca_file());
    EXPECT_FALSE(build_updater(harness.app, "not an address", build));
}

TEST_F(UpdateCommands, ListReleasesKeepsTheFirstTwentyValidOnes) {
    harness.app.settings.update_repo = service.server.url("/updates");
    Json releases = Json::array();
    releases.push_back({{"version", "bad version"}, {"date", "2026-01-01"}});
    for (int i = 25; i >= 1; --i)
        releases.push_back({{"version", "v1.0." + std::to_string(i)}, {"date", "d" + std::to_string(i)}});
    releases[3].erase("date");
    service.serve_feed("/updates/releases.json", Json{{"releases", releases}});

    auto reply = harness.call("list_releases");
    ASSERT_TRUE(reply) << reply.error();
    ASSERT_EQ(reply->size(), 20u);
    EXPECT_EQ((*reply)[0], Json::parse(R"({"tag":"v1.0.25","name":"Corvanel Client v1.0.25","published":"d25"})"));
    EXPECT_EQ((*reply)[2]["published"], "");
    EXPECT_EQ((*reply)[19]["tag"], "v1.0.6");

    service.serve_feed("/updates/releases.json", Json{{"releases", "none"}});
    EXPECT_EQ(*harness.call("list_releases"), Json::array());
    service.server.serve("/updates/releases.json", "<html>");
    auto not_json = harness.call("list_releases");
    ASSERT_FALSE(not_json);
    EXPECT_TRUE(not_json.error().starts_with("unexpected JSON from " + service.server.url("/updates/releases.json")))
        << not_json.error();
}

}  // namespace
}  // namespace corvanel
