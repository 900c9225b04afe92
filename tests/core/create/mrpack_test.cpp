#include "core/create/mrpack.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_zip;

const std::vector<std::string> hosts = {"cdn.modrinth.com", "github.com", "raw.githubusercontent.com", "gitlab.com"};

TEST(MrpackIndex, ReadsTheIndexAtTheRoot) {
    TempDir dir;
    fs::path pack = dir / "p.mrpack";
    write_zip(pack, {{"modrinth.index.json",
                      R"({"formatVersion":1,"game":"minecraft","name":"P","versionId":"9","files":[
                          {"path":"mods/a.jar","hashes":{"sha1":"aa","sha256":"bb"},"env":null,
                           "downloads":["https://cdn.modrinth.com/a.jar"],"fileSize":3},
                          {"path":"mods/b.jar","hashes":{},"env":{"client":"unsupported","server":"required"},
                           "downloads":[],"fileSize":0}],
                        "dependencies":{"minecraft":"1.21.4","fabric-loader":"0.16.10"}})"}});
    auto index = read_mrpack_index(pack);
    ASSERT_TRUE(index) << index.error().text();
    EXPECT_EQ(index->name, "P");
    ASSERT_EQ(index->files.size(), 2u);
    EXPECT_EQ(index->files[0].hashes.at("sha256"), "bb");
    EXPECT_FALSE(index->files[0].env);
    EXPECT_EQ(index->files[1].env->client, "unsupported");
    EXPECT_EQ(index->dependencies.at("fabric-loader"), "0.16.10");
}

TEST(MrpackIndex, RefusalsNameTheirCause) {
    TempDir dir;
    struct Case {
        std::string name;
        testing::ZipEntries entries;
        std::string error;
    };
    const std::string not_a_pack = "not a Modrinth modpack (no modrinth.index.json)";
    const Case cases[] = {
        {"in a sub-folder",
         {{"pack/modrinth.index.json", R"({"formatVersion":1,"game":"minecraft","name":"x"})"}},
         not_a_pack},
        {"format 2",
         {{"modrinth.index.json", R"({"formatVersion":2,"game":"minecraft","name":"x"})"}},
         "unsupported modpack format 2 for minecraft"},
        {"another game",
         {{"modrinth.index.json", R"({"formatVersion":1,"game":"Minecraft","name":"x"})"}},
         "unsupported modpack format 1 for Minecraft"},
        {"fraction",
         {{"modrinth.index.json", R"({"formatVersion":1.0,"game":"minecraft","name":"x"})"}},
         "unexpected modrinth.index.json"},
        {"text",
         {{"modrinth.index.json", R"({"formatVersion":"1","game":"minecraft","name":"x"})"}},
         "unexpected modrinth.index.json"},
        {"empty env",
         {{"modrinth.index.json",
           R"({"formatVersion":1,"game":"minecraft","name":"x","files":[{"path":"a","hashes":{},"env":{},"downloads":[],"fileSize":1}]})"}},
         "unexpected modrinth.index.json"},
        {"twice",
         {{"modrinth.index.json", R"({"formatVersion":1,"game":"minecraft","name":"x","name":"y"})"}},
         "unexpected modrinth.index.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path pack = dir / (c.name + ".mrpack");
        write_zip(pack, c.entries);
        auto index = read_mrpack_index(pack);
        ASSERT_FALSE(index);
        EXPECT_EQ(index.error().outermost(), c.error);
    }
    fs::path missing = dir / "missing.mrpack";
    EXPECT_EQ(read_mrpack_index(missing).error().outermost(), "open " + missing.string());
    testing::write_text(dir / "text.mrpack", "not a zip");
    EXPECT_EQ(read_mrpack_index(dir / "text.mrpack").error().outermost(), "open " + (dir / "text.mrpack").string());
}

TEST(MrpackIndex, OnlyTheFormatsHostsOverHttps) {
    struct Case {
        std::string url;
        bool allowed;
    };
    for (const auto& c :
         {Case{"https://cdn.modrinth.com/data/x.jar", true}, Case{"https://github.com", true},
          Case{"https://raw.githubusercontent.com/a/b", true}, Case{"http://cdn.modrinth.com/data/x.jar", false},
          Case{"HTTPS://cdn.modrinth.com/data/x.jar", false}, Case{"https://cdn.modrinth.com:443/x", false},
          Case{"https://CDN.modrinth.com/x", false}, Case{"https://user@cdn.modrinth.com/x", false},
          Case{"https://cdn.modrinth.com?x", false}, Case{"https://cdn.modrinth.com.evil.example/x", false},
          Case{"https://", false}}) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(is_allowed_download_url(c.url, hosts), c.allowed);
    }
}

TEST(MrpackPaths, SafeJoinKeepsEveryPathInside) {
    fs::path base = "/data/instances/x";
    for (std::string bad :
         std::vector<std::string>{"../x", "/etc/x", "./x", "a/../b", "a/..", "..", std::string("a\0/../../b", 10)}) {
        SCOPED_TRACE(bad);
        auto joined = safe_join(base, bad);
        ASSERT_FALSE(joined);
        EXPECT_EQ(joined.error().text(), "unsafe path in modpack: " + bad);
    }
    struct Case {
        std::string relative;
        fs::path joined;
    };
    for (const auto& c :
         {Case{"a//b", base / "a" / "b"}, Case{"a/./b", base / "a" / "b"}, Case{"config/", base / "config"},
          Case{".hidden/x", base / ".hidden" / "x"}, Case{"", base}}) {
        SCOPED_TRACE(c.relative);
        auto joined = safe_join(base, c.relative);
        ASSERT_TRUE(joined) << joined.error().text();
        EXPECT_EQ(*joined, c.joined);
    }
}

TEST(MrpackOverrides, ClientOverridesWinAndFoldersAreSkipped) {
    TempDir dir;
    fs::path pack = dir / "p.mrpack";
    write_zip(pack, {{"client-overrides/options.txt", "client"},
                     {"overrides/", ""},
                     {"overrides/config/", ""},
                     {"overrides/options.txt", "common"},
                     {"overrides\\config\\x.cfg", "cfg"},
                     {"README.md", "ignored"},
                     {"modrinth.index.json", "{}"}});
    fs::path instance = dir / "instance";
    ASSERT_TRUE(extract_overrides(pack, instance));
    EXPECT_EQ(read_text(instance / "options.txt"), "client");
    EXPECT_EQ(read_text(instance / "config" / "x.cfg"), "cfg");
    EXPECT_FALSE(fs::exists(instance / "README.md"));
    EXPECT_FALSE(fs::exists(instance / "overrides"));
}

TEST(MrpackOverrides, AnEscapingEntryStopsTheExtraction) {
    TempDir dir;
    fs::path pack = dir / "p.mrpack";
    write_zip(pack, {{"overrides/first.txt", "1"}, {"overrides/../evil.txt", "x"}, {"overrides/later.txt", "2"}});
    fs::path instance = dir / "instance";
    auto extracted = extract_overrides(pack, instance);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), "unsafe path in modpack: ../evil.txt");
    EXPECT_TRUE(fs::exists(instance / "first.txt"));
    EXPECT_FALSE(fs::exists(dir / "evil.txt"));
    EXPECT_FALSE(fs::exists(instance / "later.txt"));
}

}  // namespace
}  // namespace corvanel
