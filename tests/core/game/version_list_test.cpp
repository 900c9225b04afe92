#include "core/game/version_list.hpp"

#include <gtest/gtest.h>

#include "tests/support/test_server.hpp"

namespace corvanel {
namespace {

using testing::TestServer;

ManifestEntry entry(std::string id, std::string type, std::string time) {
    return ManifestEntry{std::move(id), std::move(type), "u", "s", std::move(time)};
}

std::vector<std::string> ids_of(const std::vector<VersionListEntry>& list) {
    std::vector<std::string> ids;
    for (const auto& e : list) ids.push_back(e.id);
    return ids;
}

TEST(OfferedReleases, ReleasesFromTheTimeOf121InManifestOrder) {
    struct Case {
        std::string what;
        std::vector<ManifestEntry> versions;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"the usual manifest",
         {entry("1.21.4", "release", "2024-12-03T10:12:57+00:00"), entry("24w46a", "snapshot", "2024-11-13"),
          entry("1.21", "release", "2024-06-13T08:24:03+00:00"), entry("1.20.6", "release", "2024-04-29")},
         {"1.21.4", "1.21"}},
        {"no 1.21: every release",
         {entry("1.20.6", "release", "2024-04-29"), entry("b1.7", "old_beta", "2011"), entry("1.8", "release", "2014")},
         {"1.20.6", "1.8"}},
        {"1.21 not a release sets the threshold only",
         {entry("1.21", "snapshot", "2024-06"), entry("1.21.1", "release", "2024-08"),
          entry("1.20", "release", "2023")},
         {"1.21.1"}},
        {"other type spellings are left out",
         {entry("1.21", "release", "2024-06"), entry("1.22", "Release", "2025"), entry("1.23", "RELEASE", "2026")},
         {"1.21"}},
        {"compared as text, not by id",
         {entry("9.9", "release", "2024-05-31"), entry("1.21", "release", "2024-06"),
          entry("1.0", "release", "2024-06"), entry("2.0", "release", "2024-06-")},
         {"1.21", "1.0", "2.0"}},
        {"manifest order kept",
         {entry("1.21.2", "release", "2024-10"), entry("1.21", "release", "2024-06"),
          entry("1.21.5", "release", "2025-03")},
         {"1.21.2", "1.21", "1.21.5"}},
        {"empty manifest", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto offered = offered_releases(Manifest{c.versions});
        EXPECT_EQ(ids_of(offered), c.ids);
        for (const auto& e : offered) EXPECT_FALSE(e.release_time.empty());
    }
    auto json = write_json_compact(offered_releases(Manifest{{entry("1.21", "release", "2024-06")}}));
    EXPECT_EQ(*json, R"([{"id":"1.21","release_time":"2024-06"}])");
}

TEST(OfferedReleases, FetchFailuresCarryTheAddress) {
    TestServer server;
    server.get("/broken", [](const httplib::Request&, httplib::Response& response) { response.status = 500; });
    server.serve("/partial", R"({"versions":[{"id":"1.21","type":"release","url":"u","sha1":"s"}]})");
    auto client = *build_http_client();

    auto broken = block_on(fetch_offered_releases(*client, server.url("/broken")));
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text(), "GET " + server.url("/broken") + ": HTTP status 500 Internal Server Error");

    auto partial = block_on(fetch_offered_releases(*client, server.url("/partial")));
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error().text(),
              "unexpected JSON from " + server.url("/partial") + ": missing field `releaseTime` at line 1 column 64");
}

}  // namespace
}  // namespace corvanel
