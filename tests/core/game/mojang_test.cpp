#include "core/game/mojang.hpp"

#include <gtest/gtest.h>

#include "core/game/fabric.hpp"

namespace corvanel {
namespace {

// A version JSON with every required key; `extra` goes in front of them.
std::string version_json(const std::string& extra = "") {
    return "{" + extra +
           R"("id":"1.21","mainClass":"net.minecraft.client.main.Main",)"
           R"("assetIndex":{"id":"17","sha1":"aa","size":5,"url":"http://a/17.json"},)"
           R"("downloads":{"client":{"sha1":"bb","size":7,"url":"http://a/client.jar"},"server":{"x":[1]}},)"
           R"("libraries":[],"type":"release"})";
}

struct ReadCase {
    std::string text;
    std::string message;  // empty: the read succeeds
};

template <class T, class Parse>
void check_cases(Parse parse, const std::vector<ReadCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Result<T> read = parse(c.text);
        if (c.message.empty()) {
            EXPECT_TRUE(read) << read.error().text();
        } else {
            ASSERT_FALSE(read);
            EXPECT_EQ(read.error().text(), c.message);
        }
    }
}

TEST(VersionManifest, ReadsEntriesInOrderAndFailsWhole) {
    auto manifest = parse_version_manifest(
        R"({"latest":{"release":"1.21"},"versions":[)"
        R"({"id":"1.21","type":"release","url":"u1","sha1":"s1","time":"t","releaseTime":"2024-06-13T08:24:03+00:00"},)"
        R"({"id":"24w14a","type":"snapshot","url":"u2","sha1":"s2","releaseTime":"2024-04-03T12:00:00+00:00"}]})");
    ASSERT_TRUE(manifest) << manifest.error().text();
    ASSERT_EQ(manifest->versions.size(), 2u);
    EXPECT_EQ(manifest->versions[0].id, "1.21");
    EXPECT_EQ(manifest->versions[0].release_time, "2024-06-13T08:24:03+00:00");
    EXPECT_EQ(manifest->versions[1].type, "snapshot");
    EXPECT_EQ(manifest->versions[1].url, "u2");
    EXPECT_EQ(manifest->versions[1].sha1, "s2");

    check_cases<Manifest>(
        parse_version_manifest,
        {
            {R"({"versions":[]})", ""},
            {R"({"versions":[{"id":"a","type":"release","url":"u","sha1":"s"}]})",
             "missing field `releaseTime` at line 1 column 61"},
            {R"({})", "missing field `versions` at line 1 column 2"},
            {R"({"versions":[],"versions":[]})", "duplicate field `versions` at line 1 column 25"},
            {R"({"versions":null})", "invalid type: null, expected a sequence at line 1 column 16"},
            {R"([])", "invalid length 0, expected struct Manifest with 1 elements at line 1 column 2"},
            {R"("x")", "invalid type: string \"x\", expected struct Manifest at line 1 column 3"},
            {R"({"versions":[]} {})", "trailing characters at line 1 column 17"},
        });
}

TEST(VersionJsonReader, ReadsArgumentsLibrariesAndSkipsUnknownKeys) {
    std::string text =
        R"({"id":"1.21","mainClass":"M","type":"release",)"
        R"("arguments":{"game":["--username",{"rules":[{"action":"allow","features":{"has_custom_resolution":true}}],)"
        R"("value":["--width","${resolution_width}"]},{"rules":[],"value":"--demo"}]},)"
        R"("assetIndex":{"id":"17","sha1":"aa","size":5,"url":"http://a/17.json","totalSize":1},)"
        R"("downloads":{"client":{"sha1":"bb","size":7,"url":"http://a/client.jar"},"server":{"x":[1]}},)"
        R"("javaVersion":{"component":"java-runtime-delta","majorVersion":21},)"
        R"("libraries":[{"name":"a:b:1","downloads":{"artifact":{"path":"a/b/1/b-1.jar","sha1":"cc","size":3,)"
        R"("url":"http://l/b.jar"},"classifiers":{"natives":{"x":1}}},"rules":null},)"
        R"({"name":"net.fabricmc:loader:0.16","url":"https://maven/","sha1":"dd","size":9,)"
        R"("rules":[{"action":"allow","os":{"name":"linux","version":"^6"}}]}]})";
    auto version = parse_game_version_json(text);
    ASSERT_TRUE(version) << version.error().text();
    EXPECT_EQ(version->main_class, "M");
    ASSERT_EQ(version->arguments.game.size(), 3u);
    EXPECT_TRUE(version->arguments.jvm.empty());
    EXPECT_EQ(std::get<std::string>(version->arguments.game[0]), "--username");
    const auto& ruled = std::get<RuledArgument>(version->arguments.game[1]);
    EXPECT_EQ(ruled.value.parts, (std::vector<std::string>{"--width", "${resolution_width}"}));
    EXPECT_EQ(ruled.rules.at(0).features->at("has_custom_resolution"), true);
    EXPECT_EQ(std::get<RuledArgument>(version->arguments.game[2]).value.parts, std::vector<std::string>{"--demo"});
    EXPECT_EQ(version->asset_index.id, "17");
    EXPECT_EQ(version->downloads.client.size, 7u);
    EXPECT_EQ(version->java_version->major_version, 21u);
    ASSERT_EQ(version->libraries.size(), 2u);
    EXPECT_FALSE(version->libraries[0].rules);
    EXPECT_EQ(version->libraries[0].downloads->artifact->path, "a/b/1/b-1.jar");
    EXPECT_FALSE(version->libraries[1].downloads);
    EXPECT_EQ(version->libraries[1].url, "https://maven/");
    EXPECT_EQ(version->libraries[1].size, 9u);
    EXPECT_EQ(version->libraries[1].rules->at(0).os->name, "linux");
    EXPECT_FALSE(version->libraries[1].rules->at(0).os->arch);

    auto plain = parse_game_version_json(version_json());
    ASSERT_TRUE(plain) << plain.error().text();
    EXPECT_TRUE(plain->arguments.game.empty());
    EXPECT_TRUE(plain->arguments.jvm.empty());
    EXPECT_FALSE(plain->java_version);
}

TEST(VersionJsonReader, ArgumentsAndNumbersFailWithTheReadersMessages) {
    check_cases<VersionJson>(
        parse_game_version_json,
        {
            {version_json(R"("arguments":{},)"), ""},
            {version_json(R"("arguments":{"game":["a",{"rules":[],"value":["b","c"]}]},)"), ""},
            {version_json(R"("arguments":null,)"), "invalid type: null, expected struct Arguments at line 1 column 17"},
            {version_json(R"("arguments":{"game":null},)"),
             "invalid type: null, expected a sequence at line 1 column 25"},
            {version_json(R"("arguments":{"game":[5]},)"),
             "data did not match any variant of untagged enum Argument at line 1 column 23"},
            {version_json(R"("arguments":{"jvm":[{"rules":[{"os":{}}],"value":"x"}]},)"),
             "data did not match any variant of untagged enum Argument at line 1 column 54"},
            {version_json(R"("arguments":{"jvm":[{"rules":[],"value":7}]},)"),
             "data did not match any variant of untagged enum Argument at line 1 column 43"},
            {version_json(R"("arguments":{"jvm":[{"value":"x"}]},)"),
             "data did not match any variant of untagged enum Argument at line 1 column 34"},
            {version_json(R"("javaVersion":{"majorVersion":4294967295},)"), ""},
            {version_json(R"("javaVersion":null,)"), ""},
            {version_json(R"("javaVersion":{"majorVersion":4294967296},)"),
             "invalid value: integer `4294967296`, expected u32 at line 1 column 41"},
            {version_json(R"("javaVersion":{"majorVersion":21.0},)"),
             "invalid type: floating point `21.0`, expected u32 at line 1 column 35"},
            {R"({"id":"x","mainClass":"M","assetIndex":{"sha1":"a","size":12.0,"url":"u"}})",
             "invalid type: floating point `12.0`, expected u64 at line 1 column 62"},
            {R"({"id":"x","mainClass":"M","assetIndex":{"sha1":"a","size":-1,"url":"u"}})",
             "invalid value: integer `-1`, expected u64 at line 1 column 60"},
            {R"({"id":"x","mainClass":"M","assetIndex":{"sha1":"a","size":"5","url":"u"}})",
             "invalid type: string \"5\", expected u64 at line 1 column 61"},
            {version_json(R"("libraries":[{"name":"a:b:1","rules":[{"os":{"name":"linux"}}]}],)"),
             "missing field `action` at line 1 column 62"},
            {version_json(R"("libraries":[{"url":"https://m/"}],)"), "missing field `name` at line 1 column 34"},
            {R"({"id":"x","assetIndex":{"sha1":"a","size":1,"url":"u"}})",
             "missing field `mainClass` at line 1 column 55"},
            {version_json(R"("type":"old_beta",)"), "duplicate field `type` at line 1 column 261"},
            {version_json() + "{}", "trailing characters at line 1 column 255"},
        });
}

TEST(AssetIndexReader, KeepsTheLaterOfARepeatedName) {
    auto index = parse_asset_index(
        R"({"objects":{"a.png":{"hash":"11","size":1},"b.ogg":{"hash":"22","size":2},"a.png":{"hash":"33","size":3}},)"
        R"("map_to_resources":false})");
    ASSERT_TRUE(index) << index.error().text();
    ASSERT_EQ(index->objects.size(), 2u);
    EXPECT_EQ(index->objects.at("a.png").hash, "33");
    EXPECT_EQ(index->objects.at("a.png").size, 3u);

    check_cases<AssetIndex>(parse_asset_index,
                            {
                                {R"({"objects":{}})", ""},
                                {R"({"objects":{"a":{"hash":"1"}}})", "missing field `size` at line 1 column 28"},
                                {R"({"objects":[]})", "invalid type: sequence, expected a map at line 1 column 13"},
                                {R"({})", "missing field `objects` at line 1 column 2"},
                            });
}

TEST(FabricReaders, LoaderListAndProfile) {
    auto list = parse_fabric_loader_list(
        R"([{"loader":{"separator":".","build":10,"maven":"m","version":"0.16.10","stable":true},)"
        R"("intermediary":{"maven":"i","version":"1.21","stable":true},"launcherMeta":{"libraries":{"common":[]}}},)"
        R"({"loader":{"version":"0.16.9","stable":false}}])");
    ASSERT_TRUE(list) << list.error().text();
    ASSERT_EQ(list->size(), 2u);
    EXPECT_EQ((*list)[0].loader.version, "0.16.10");
    EXPECT_TRUE((*list)[0].loader.stable);
    EXPECT_FALSE((*list)[1].loader.stable);

    check_cases<std::vector<LoaderEntry>>(
        parse_fabric_loader_list,
        {
            {"[]", ""},
            {R"([{"loader":{"version":"a","stable":false}},{"loader":{"version":"b","stable":false}}])", ""},
            {"", "EOF while parsing a value at line 1 column 0"},
            {" \n ", "EOF while parsing a value at line 2 column 1"},
            {R"({"loader":{}})", "invalid type: map, expected a sequence at line 1 column 13"},
            {R"([{"loader":{"version":"a"}}])", "missing field `stable` at line 1 column 26"},
        });

    auto profile = parse_fabric_profile(
        R"({"id":"fabric-loader-0.16.10-1.21","inheritsFrom":"1.21","mainClass":"net.fabricmc.loader.K",)"
        R"("libraries":[{"name":"org.ow2.asm:asm:9.7","url":"https://maven.fabricmc.net/","sha1":"ab","size":4}]})");
    ASSERT_TRUE(profile) << profile.error().text();
    EXPECT_EQ(profile->id, "fabric-loader-0.16.10-1.21");
    EXPECT_TRUE(profile->arguments.game.empty());
    EXPECT_EQ(profile->libraries.at(0).sha1, "ab");

    check_cases<LoaderProfile>(parse_fabric_profile,
                               {
                                   {R"({"id":"p","mainClass":"M"})", "missing field `libraries` at line 1 column 26"},
                                   {R"({"id":"p","libraries":[]})", "missing field `mainClass` at line 1 column 25"},
                                   {R"({"id":"p","mainClass":"M","libraries":[],"arguments":null})",
                                    "invalid type: null, expected struct Arguments at line 1 column 57"},
                               });
}

}  // namespace
}  // namespace corvanel
