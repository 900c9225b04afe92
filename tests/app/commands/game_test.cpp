#include "app/commands/game.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "tests/support/command_harness.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel {
namespace {

using testing::TestServer;

const std::string manifest_text =
    R"({"versions":[)"
    R"({"id":"1.21.1","type":"release","url":"u","sha1":"s","releaseTime":"2024-08-08T12:24:45+00:00"},)"
    R"({"id":"1.21","type":"release","url":"u","sha1":"s","releaseTime":"2024-06-13T08:24:03+00:00"},)"
    R"({"id":"1.20.6","type":"release","url":"u","sha1":"s","releaseTime":"2024-04-29T12:28:49+00:00"}]})";

class GameCommands : public ::testing::Test {
protected:
    void SetUp() override {
        h.app.data_dir = data.path();
        h.app.http_client = *build_http_client();
        h.app.endpoints.version_manifest_url = server.url("/mc/game/version_manifest_v2.json");
    }

    testing::TempDir data;
    TestServer server;
    testing::CommandHarness h;
};

TEST_F(GameCommands, MinecraftVersionsFetchesOnceAndKeepsTheList) {
    std::atomic<int> answer{500};
    server.get("/mc/game/version_manifest_v2.json", [&](const httplib::Request&, httplib::Response& response) {
        response.status = answer.load();
        response.set_content(answer.load() == 200 ? manifest_text : "down", "application/json");
    });

    // A failed first call stores nothing, so the next one fetches again.
    auto failed = h.call("minecraft_versions");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "GET " + h.app.endpoints.version_manifest_url + ": HTTP status 500 Internal Server Error");
    EXPECT_FALSE(h.app.version_cache);

    answer = 200;
    auto first = h.call("minecraft_versions");
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->dump(), R"([{"id":"1.21.1","release_time":"2024-08-08T12:24:45+00:00"},)"
                             R"({"id":"1.21","release_time":"2024-06-13T08:24:03+00:00"}])");
    EXPECT_EQ(server.hits("/mc/game/version_manifest_v2.json"), 2);

    // Later calls answer from memory, even when the manifest has changed.
    answer = 500;
    auto second = h.call("minecraft_versions");
    ASSERT_TRUE(second) << second.error();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(server.hits("/mc/game/version_manifest_v2.json"), 2);
}

TEST_F(GameCommands, AnEmptyListIsKeptLikeAnyOther) {
    server.serve("/mc/game/version_manifest_v2.json", R"({"versions":[]})");
    EXPECT_EQ(h.call("minecraft_versions")->dump(), "[]");
    EXPECT_EQ(h.call("minecraft_versions")->dump(), "[]");
    EXPECT_EQ(server.hits("/mc/game/version_manifest_v2.json"), 1);
}

}  // namespace
}  // namespace corvanel
