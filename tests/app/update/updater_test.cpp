#include "app/update/updater.hpp"

#include <gtest/gtest.h>

#include "tests/app/update/update_fixture.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::UpdateService;

TEST(Updater, BuildsOnlyForHttpsEndpointsAndASemanticRunningVersion) {
    UpdateService service;
    auto setup = service.setup("/stable/latest.json");
    EXPECT_TRUE(make_updater(setup));
    EXPECT_EQ(make_updater(setup)->client->options().request_timeout, std::chrono::seconds(120));

    auto plain = setup;
    // The address is never contacted: building the updater already fails on the scheme, and the
    // error repeats the address.
    plain.endpoints = {"http://127.0.0.1:1/stable/latest.json"};
    auto refused = make_updater(plain);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(),
              "the update server must use a secure (https) address: http://127.0.0.1:1/stable/latest.json");

    auto none = setup;
    none.endpoints.clear();
    EXPECT_FALSE(make_updater(none));
    auto odd = setup;
    odd.current_version = "1.0";
    EXPECT_FALSE(make_updater(odd));
}

TEST(Updater, FindsOnlyNewerVersionsUnlessTheComparatorSaysOtherwise) {
    UpdateService service;
    auto url = service.publish("old.AppImage", "program 1.0.4");
    service.serve_feed("/feed.json", service.feed("v1.0.4", url, "program 1.0.4"));
    auto setup = service.setup("/feed.json");

    // The result has two layers: the outer one says whether the check worked, the inner one
    // whether it found an update. Here the check succeeds and finds nothing.
    auto none = block_on(check_for_update(*make_updater(setup)));
    ASSERT_TRUE(none) << none.error().text();
    EXPECT_FALSE(*none);

    // Replacing the comparator turns the same feed into an offer, which is how an older release
    // can be chosen on purpose.
    setup.comparator = is_other_version;
    auto older = block_on(check_for_update(*make_updater(setup)));
    ASSERT_TRUE(older && *older);
    EXPECT_EQ((*older)->version, "1.0.4");
    EXPECT_EQ((*older)->notes, "Notes for v1.0.4");
    EXPECT_EQ((*older)->download_url, url);
    // The parsed version has lost its leading "v", while the raw feed keeps the text as it was
    // served.
    EXPECT_EQ((*older)->feed["version"], "v1.0.4");
}

TEST(Updater, FeedErrorsNameTheirCause) {
    UpdateService service;
    service.serve_feed("/no-platform.json", Json{{"version", "2.0.0"}, {"platforms", Json::object()}});
    service.serve_feed("/bad-version.json", Json{{"version", "two"}, {"platforms", Json::object()}});
    service.server.serve("/not-json.json", "<html>");
    service.server.get("/empty.json",
                       [](const httplib::Request&, httplib::Response& response) { response.status = 204; });
    auto check = [&](const std::string& path) {
        return block_on(check_for_update(*make_updater(service.setup(path))));
    };

    EXPECT_EQ(check("/no-platform.json").error().text(), "the update feed has no package for linux-x86_64-appimage");
    // This feed also lacks a package for the platform, so the message shows that the version is
    // judged before the platform is looked up.
    EXPECT_EQ(check("/bad-version.json").error().text(),
              "the update feed is not valid: \"two\" is not a semantic version");
    EXPECT_EQ(check("/not-json.json").error().outermost(), "the update feed is not JSON");
    EXPECT_EQ(check("/missing.json").error().text(),
              "GET " + service.server.url("/missing.json") + ": HTTP status 404 Not Found");
    // Status 204 means there is no update, which is a success with an empty inner value and not an
    // error.
    auto empty = check("/empty.json");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);
}

TEST(Updater, InstallsOnlyASignedPackage) {
    UpdateService service;
    auto url = service.publish("new.AppImage", "program 1.0.6");
    service.serve_feed("/good.json", service.feed("1.0.6", url, "program 1.0.6"));
    auto tampered = service.publish("tampered.AppImage", "program 1.0.6 with a payload");
    // The feed is made for the text "program 1.0.6", but its address serves a longer text, so the
    // signature does not fit the downloaded bytes.
    service.serve_feed("/tampered.json", service.feed("1.0.6", tampered, "program 1.0.6"));

    auto updater = *make_updater(service.setup("/tampered.json"));
    auto update = **block_on(check_for_update(updater));
    // The download itself succeeds with the wrong bytes; the signature is checked by the install
    // step.
    auto bytes = *block_on(download_update(updater, update));
    auto refused = install_downloaded_update(updater, update, bytes);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "the package's signature is not valid");
    EXPECT_EQ(read_text(service.appimage), "installed 1.0.5");

    auto unkeyed_setup = service.setup("/good.json");
    // The feed and package are the good ones here, so the empty key alone causes the refusal.
    unkeyed_setup.pubkey.clear();
    auto unkeyed = *make_updater(unkeyed_setup);
    auto unkeyed_update = **block_on(check_for_update(unkeyed));
    EXPECT_EQ(install_downloaded_update(unkeyed, unkeyed_update, *block_on(download_update(unkeyed, unkeyed_update)))
                  .error()
                  .text(),
              "this build has no key to check updates with");
    EXPECT_EQ(read_text(service.appimage), "installed 1.0.5");

    // The same variables now take the good feed, showing that the earlier refusals did not block a
    // later install.
    updater = *make_updater(service.setup("/good.json"));
    update = **block_on(check_for_update(updater));
    bytes = *block_on(download_update(updater, update));
    auto plan = install_downloaded_update(updater, update, bytes);
    ASSERT_TRUE(plan) << plan.error().text();
    EXPECT_EQ(plan->program, service.appimage);
    EXPECT_EQ(read_text(service.appimage), "program 1.0.6");
}

TEST(Updater, AFeedRedirectedToAnInsecureAddressIsRefused) {
    UpdateService service;
    // The handler below holds this server by reference, so it has to live until the check has
    // finished.
    testing::TestServer plain;
    plain.serve("/feed.json", R"({"version":"9.0.0","platforms":{}})", "application/json");
    service.server.get("/feed.json", [&](const httplib::Request&, httplib::Response& response) {
        response.set_redirect(plain.url("/feed.json"));
    });
    auto result = block_on(check_for_update(*make_updater(service.setup("/feed.json"))));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), "GET " + service.server.url("/feed.json") +
                                         ": redirected to an insecure address: " + plain.url("/feed.json"));
}

}  // namespace
}  // namespace corvanel
