#include "app/update/update.hpp"

#include <gtest/gtest.h>

namespace corvanel {
namespace {

constexpr std::string_view built_in = "https://built.in/updates";

TEST(UpdateBase, TakesOnlyAnHttpsRepoTrimmedOfSpaceAndSlashes) {
    struct Case {
        std::string repo, base;
    };
    for (const auto& c : std::vector<Case>{
             {"https://mirror.example/u", "https://mirror.example/u"},
             {"  https://mirror.example/u//  ", "https://mirror.example/u"},
             {"\thttps://mirror.example/u/\n", "https://mirror.example/u"},
             {"http://mirror.example/u", std::string(built_in)},
             {"HTTPS://mirror.example/u", std::string(built_in)},
             {"", std::string(built_in)},
             {"   ", std::string(built_in)},
             {"mirror.example", std::string(built_in)},
         }) {
        SCOPED_TRACE(c.repo);
        EXPECT_EQ(update_base_from(c.repo, built_in), c.base);
    }
}

TEST(UpdateChannel, OnlyExactBetaIsBeta) {
    EXPECT_EQ(update_channel_from("beta"), "beta");
    for (std::string other : {"stable", "", "Beta", "BETA", " beta", "nightly"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(update_channel_from(other), "stable");
    }
}

TEST(UpdateFeedUrl, ChannelOrReleaseWithoutLeadingVs) {
    std::string base = "https://u.example/updates";
    EXPECT_EQ(update_feed_url(base, "beta", std::nullopt), base + "/beta/latest.json");
    for (std::string tag : {"1.0.4", "v1.0.4", "vvv1.0.4"}) {
        SCOPED_TRACE(tag);
        EXPECT_EQ(update_feed_url(base, "stable", tag), base + "/v/1.0.4/latest.json");
    }
}

TEST(VersionText, LettersDigitsDotsAndDashesUpTo32AfterTheVs) {
    for (std::string good : std::vector<std::string>{"1.0.5", "v1.0.5", "vv2.0.0-beta.1", "abc", std::string(32, '1'),
                                                     "v" + std::string(32, '1')}) {
        SCOPED_TRACE(good);
        EXPECT_TRUE(is_version_text(good));
    }
    for (std::string bad : std::vector<std::string>{"", "v", "vvv", std::string(33, '1'), "1.0 5", "1.0.5+b", "1.0/5",
                                                    "1.0.5\n", "1.0.é"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(is_version_text(bad));
    }
}

TEST(ReleaseSha256, FirstEntryByKeyWhoseUrlIsTheDownloadAddress) {
    FoundUpdate update;
    update.download_url = "https://cdn.example/pkg.AppImage";
    auto with_platforms = [&](Json platforms) {
        update.feed = Json{{"version", "1.0.6"}, {"platforms", std::move(platforms)}};
        return release_sha256(update);
    };
    EXPECT_EQ(with_platforms(Json{{"linux-x86_64", {{"url", update.download_url}, {"sha256", "ABCdef"}}}}), "abcdef");
    // Keys are walked in ascending order, not document order.
    Json two = Json::object();
    two["z"] = {{"url", update.download_url}, {"sha256", "zz"}};
    two["a"] = {{"url", update.download_url}, {"sha256", "aa"}};
    EXPECT_EQ(with_platforms(two), "aa");
    // The first match decides, even without a checksum.
    Json first_bare = Json::object();
    first_bare["a"] = {{"url", update.download_url}};
    first_bare["b"] = {{"url", update.download_url}, {"sha256", "bb"}};
    EXPECT_EQ(with_platforms(first_bare), std::nullopt);
    EXPECT_EQ(with_platforms(Json{{"x", {{"url", "https://cdn.example/other"}, {"sha256", "aa"}}}}), std::nullopt);
    EXPECT_EQ(with_platforms(Json{{"x", {{"url", update.download_url}, {"sha256", 5}}}}), std::nullopt);
    EXPECT_EQ(with_platforms(Json{{"x", "not an object"}}), std::nullopt);
    EXPECT_EQ(with_platforms(Json::array()), std::nullopt);
    update.feed = Json::array();
    EXPECT_EQ(release_sha256(update), std::nullopt);
}

TEST(ReleaseList, KeepsValidElementsAsWritten) {
    auto releases = Json::parse(R"([
        {"version": "v1.0.5", "date": "2026-01-02"},
        {"version": "1.0.4"},
        {"version": "1.0 3", "date": "x"},
        {"version": 7},
        "1.0.2",
        {"date": "2026"},
        {"version": "1.0.1", "date": 5}
    ])");
    auto list = parse_release_list(releases);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(*to_json_value(list[0]),
              Json::parse(R"({"tag":"v1.0.5","name":"Corvanel Client v1.0.5","published":"2026-01-02"})"));
    EXPECT_EQ(list[1].published, "");
    EXPECT_EQ(list[2].tag, "1.0.1");
    EXPECT_EQ(list[2].published, "");
    EXPECT_TRUE(parse_release_list(Json::object()).empty());
}

}  // namespace
}  // namespace corvanel
