/*
 * Checks which service addresses are used: the online base address from an environment variable,
 * and a set of endpoints changed by a JSON text. The environment is a lookup function built over a
 * map, so the real one is neither read nor changed.
 */
#include "core/net/endpoints.hpp"

#include <gtest/gtest.h>

#include <map>

namespace corvanel {
namespace {

// The lambda keeps its own copy of the map, so the lookup outlives the argument. A name not in the
// map gives nullopt, as an unset variable would.
EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(Endpoints, OnlineBaseUrl) {
    EXPECT_EQ(online_base_url(env_of({{"CORVANEL_ONLINE", "http://127.0.0.1:9/"}})), "http://127.0.0.1:9/");
    EXPECT_EQ(online_base_url(env_of({{"CORVANEL_ONLINE", ""}})), default_endpoints().online_base);
    // The byte FF occurs in no valid UTF-8 text, so the value is dropped and the default used,
    // just as for an empty value.
    EXPECT_EQ(online_base_url(env_of({{"CORVANEL_ONLINE", "http://\xFF"}})), default_endpoints().online_base);
    EXPECT_TRUE(default_endpoints().online_base.starts_with("https://"));
}

TEST(EndpointOverrides, ReplaceOnlyTheNamedServices) {
    Endpoints base = default_endpoints();
    auto changed = endpoints_with_overrides(
        base, R"({"version_manifest_url": "http://127.0.0.1:9/m.json", "mrpack_hosts": ["127.0.0.1:10"]})");
    ASSERT_TRUE(changed) << changed.error().text();
    EXPECT_EQ(changed->version_manifest_url, "http://127.0.0.1:9/m.json");
    EXPECT_EQ(changed->mrpack_hosts, std::vector<std::string>{"127.0.0.1:10"});
    // Services not named in the overrides keep the values of base.
    EXPECT_EQ(changed->modrinth_api, base.modrinth_api);
    EXPECT_EQ(changed->updater_pubkey, base.updater_pubkey);
}

TEST(EndpointOverrides, RefuseWhatWouldLeaveARealServiceInPlace) {
    struct Case {
        const char* text;
        const char* error;
    };
    // The first row nearly spells modrinth_api. Skipping unknown names would leave the default
    // address in use without a word.
    const Case cases[] = {
        {R"({"modrinth": "http://x"})", "unknown endpoint override modrinth"},
        {R"({"modrinth_api": 5})", "endpoint override modrinth_api must be a string"},
        {R"({"mrpack_hosts": "a"})", "endpoint override mrpack_hosts must be an array of strings"},
        {R"({"mrpack_hosts": [1]})", "endpoint override mrpack_hosts must be an array of strings"},
        {R"([])", "endpoint overrides must be a JSON object"},
    };
    for (const auto& c : cases) {
        auto result = endpoints_with_overrides(default_endpoints(), c.text);
        ASSERT_FALSE(result) << c.text;
        EXPECT_EQ(result.error().text(), c.error);
    }
    auto broken = endpoints_with_overrides(default_endpoints(), "{");
    ASSERT_FALSE(broken);
    // The parser's own words follow the prefix and are not pinned.
    EXPECT_TRUE(broken.error().text().starts_with("endpoint overrides are not JSON: ")) << broken.error().text();
}

}  // namespace
}  // namespace corvanel
