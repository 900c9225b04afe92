#include "core/game/libraries.hpp"

#include <gtest/gtest.h>

#include "core/game/fabric.hpp"
#include "core/game/game_paths.hpp"

namespace corvanel {
namespace {

TEST(MavenCoordinates, KeysAndPaths) {
    struct Case {
        std::string coordinate, key, path;  // path empty: refused
    };
    const Case cases[] = {
        {"org.example:widget:1.2.3", "org.example:widget", "org/example/widget/1.2.3/widget-1.2.3.jar"},
        {"org.example:widget:1.2.3:natives-linux", "org.example:widget:natives-linux",
         "org/example/widget/1.2.3/widget-1.2.3-natives-linux.jar"},
        {"org.example:widget:1.2.3@zip", "org.example:widget", "org/example/widget/1.2.3/widget-1.2.3.zip"},
        {"org.example:widget:1.2.3@tar@gz", "org.example:widget", "org/example/widget/1.2.3/widget-1.2.3.tar@gz"},
        {"plain:widget:1", "plain:widget", "plain/widget/1/widget-1.jar"},
        {"a:b::", "a:b:", "a/b//b--.jar"},
        {"a:b:1:c:d", "a:b", ""},
        {"org.example:widget", "org.example:widget", ""},
        {"widget", "widget", ""},
        {"widget@zip", "widget", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.coordinate);
        EXPECT_EQ(maven_key(c.coordinate), c.key);
        auto path = maven_path(c.coordinate);
        if (c.path.empty()) {
            ASSERT_FALSE(path);
            std::string before_at = c.coordinate.substr(0, c.coordinate.find('@'));
            EXPECT_EQ(path.error().text(), "bad maven coordinate: " + before_at);
        } else {
            ASSERT_TRUE(path);
            EXPECT_EQ(*path, c.path);
        }
    }
}

Rule rule(std::string action, std::optional<OsRule> os = {}, std::optional<std::map<std::string, bool>> features = {}) {
    return Rule{std::move(action), std::move(os), std::move(features)};
}
OsRule os_named(std::optional<std::string> name, std::optional<std::string> arch = {}) { return OsRule{name, arch}; }

TEST(RulesAllow, TheLastApplyingRuleWins) {
    struct Case {
        std::string what;
        std::vector<Rule> rules;
        bool custom_resolution;
        bool allowed;
    };
    const Case cases[] = {
        {"empty list", {}, false, true},
        {"plain allow", {rule("allow")}, false, true},
        {"allow then deny linux", {rule("allow"), rule("disallow", os_named("linux"))}, false, false},
        {"deny osx then allow", {rule("disallow", os_named("osx")), rule("allow")}, false, true},
        {"only allow windows", {rule("allow", os_named("windows"))}, false, false},
        {"os without name or arch", {rule("allow", os_named({}))}, false, true},
        {"linux amd64", {rule("allow", os_named("linux", "amd64"))}, false, true},
        {"linux x86_64", {rule("allow", os_named("linux", "x86_64"))}, false, true},
        {"arch x86", {rule("allow", os_named({}, "x86"))}, false, false},
        {"name in other case", {rule("allow", os_named("Linux"))}, false, false},
        {"action in other case", {rule("allow"), rule("Allow")}, false, false},
        {"custom resolution wanted, present", {rule("allow", {}, {{{"has_custom_resolution", true}}})}, true, true},
        {"custom resolution wanted, absent", {rule("allow", {}, {{{"has_custom_resolution", true}}})}, false, false},
        {"custom resolution unwanted", {rule("allow", {}, {{{"has_custom_resolution", false}}})}, true, false},
        {"other feature wanted", {rule("allow", {}, {{{"is_demo_user", true}}})}, true, false},
        {"other feature unwanted", {rule("allow", {}, {{{"is_demo_user", false}}})}, false, true},
        {"empty features", {rule("allow", {}, std::map<std::string, bool>{})}, false, true},
        {"no rule applies", {rule("allow", os_named("osx")), rule("disallow", os_named("windows"))}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(rules_allow(c.rules, c.custom_resolution), c.allowed);
    }
}

TEST(FlattenArguments, KeepsPlainStringsAndAdmittedValuesInOrder) {
    std::vector<Argument> arguments = {
        std::string("--username"),
        std::string("${auth_player_name}"),
        RuledArgument{{rule("allow", {}, {{{"has_custom_resolution", true}}})},
                      ArgValue{{"--width", "${resolution_width}"}}},
        RuledArgument{{rule("allow", {}, {{{"is_demo_user", true}}})}, ArgValue{{"--demo"}}},
        RuledArgument{{}, ArgValue{{"--always"}}},
        RuledArgument{{rule("allow", os_named("osx"))}, ArgValue{{"-XstartOnFirstThread"}}},
        std::string("--version"),
    };
    EXPECT_EQ(flatten_arguments(arguments, true),
              (std::vector<std::string>{"--username", "${auth_player_name}", "--width", "${resolution_width}",
                                        "--always", "--version"}));
    EXPECT_EQ(flatten_arguments(arguments, false),
              (std::vector<std::string>{"--username", "${auth_player_name}", "--always", "--version"}));
}

TEST(FirstTokenLowercase, ReadsPublishedChecksumFiles) {
    const std::string digest = "0123456789abcdef0123456789abcdef01234567";
    const std::string upper = "0123456789ABCDEF0123456789ABCDEF01234567";
    struct Case {
        std::string text;
        std::optional<std::string> token;
    };
    const Case cases[] = {
        {digest, digest},
        {"\n\n  " + upper + "  widget-1.2.3.jar\n", digest},
        {upper + "\twidget.jar", digest},
        {"\xC2\xA0" + digest + "\xE2\x80\xA8rest", digest},  // no-break space and line separator
        {"\xE3\x80\x80" + digest, digest},                   // ideographic space
        {digest + "\xC2\xA0", digest},
        {"", std::nullopt},
        {" \n\t ", std::nullopt},
        {digest.substr(1), std::nullopt},
        {digest + "0", std::nullopt},
        {std::string(64, 'a'), std::nullopt},                        // a SHA-256 digest
        {"<html><body>" + digest + "</body></html>", std::nullopt},  // a web page
        {"g123456789abcdef0123456789abcdef01234567", std::nullopt},
        {"\xFF" + digest, std::nullopt},  // a broken byte is part of the token
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(first_token_lowercase(c.text), c.token);
    }
}

TEST(GamePaths, FetchedIdsPathsAndHashesStayInTheirFolders) {
    for (std::string id : {"1.21", "fabric-loader-0.16.10-1.21", "17", "a b", "x..y"}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(check_plain_id("version id", id));
    }
    for (std::string id : std::vector<std::string>{"", ".", "..", "a/b", "../x", "a\\b", std::string("a\0b", 3)}) {
        SCOPED_TRACE(id);
        auto checked = check_plain_id("version id", id);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().text(), "bad version id: " + id);
    }

    for (std::string path : {"a/b/1/b-1.jar", "org/lwjgl/lwjgl/3.3.3/lwjgl-3.3.3-natives-linux.jar", "x..y/z"}) {
        SCOPED_TRACE(path);
        EXPECT_TRUE(check_library_path(path));
    }
    for (std::string path : std::vector<std::string>{"", "/etc/passwd", "../x.jar", "a/../../x.jar", "a/./b.jar",
                                                     "a/..", "a//b.jar", "a/b/", std::string("a/\0b.jar", 8)}) {
        SCOPED_TRACE(path);
        auto checked = check_library_path(path);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().text(), "bad library path: " + path);
    }

    EXPECT_TRUE(check_asset_hash("bdf48ef6b5d0d23bbb02e17d04865216179f510a"));
    EXPECT_TRUE(check_asset_hash("BDF48EF6B5D0D23BBB02E17D04865216179F510A"));
    for (std::string hash : {"", "a", "../../../../../../../../../../../../etc/x",
                             "bdf48ef6b5d0d23bbb02e17d04865216179f510", "bdf48ef6b5d0d23bbb02e17d04865216179f510az"}) {
        SCOPED_TRACE(hash);
        auto checked = check_asset_hash(hash);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().text(), "bad asset hash: " + hash);
    }
    EXPECT_EQ(asset_object_path("/d", "bdf48ef6b5d0d23bbb02e17d04865216179f510a"),
              fs::path("/d/assets/objects/bd/bdf48ef6b5d0d23bbb02e17d04865216179f510a"));
    EXPECT_EQ(version_json_path("/d", "1.21"), fs::path("/d/versions/1.21/1.21.json"));
}

TEST(FabricUrls, IdsAreOneEncodedPathSegment) {
    EXPECT_EQ(fabric_loader_list_url("https://meta/v2", "1.21.4"), "https://meta/v2/versions/loader/1.21.4");
    EXPECT_EQ(fabric_profile_url("https://meta/v2", "1.21", "0.16.10"),
              "https://meta/v2/versions/loader/1.21/0.16.10/profile/json");
    EXPECT_EQ(fabric_profile_url("https://meta/v2", "../x?y#z", ".."),
              "https://meta/v2/versions/loader/..%2Fx%3Fy%23z/%2E%2E/profile/json");
    EXPECT_EQ(fabric_loader_list_url("b", "a b/\xC3\xA9"), "b/versions/loader/a%20b%2F%C3%A9");
}

}  // namespace
}  // namespace corvanel
