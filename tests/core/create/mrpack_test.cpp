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

// Rewrites the little-endian field of `width` bytes at `offset` after every
// `signature` in the archive.
void patch_headers(const fs::path& path, std::string_view signature, std::size_t offset, std::uint32_t value,
                   std::size_t width = 4) {
    std::string bytes = read_text(path);
    for (auto at = bytes.find(signature); at != std::string::npos; at = bytes.find(signature, at + 4))
        for (std::size_t b = 0; b < width; ++b) bytes[at + offset + b] = char((value >> (8 * b)) & 0xff);
    testing::write_text(path, bytes);
}

// Every entry of the archive claims `size` bytes once inflated.
void declare_sizes(const fs::path& path, std::uint32_t size) {
    patch_headers(path, "PK\x03\x04", 22, size);
    patch_headers(path, "PK\x01\x02", 24, size);
}

TEST(MrpackIndex, AnUnreadableIndexGivesTheArchiveReadersCause) {
    TempDir dir;
    const std::string index = R"({"formatVersion":1,"game":"minecraft","name":"x"})";

    // The stored bytes no longer match their checksum.
    fs::path damaged = dir / "damaged.mrpack";
    testing::write_raw_zip(damaged, {{"modrinth.index.json", index}});
    std::string bytes = read_text(damaged);
    bytes[bytes.find("minecraft")] = 'M';
    testing::write_text(damaged, bytes);
    auto read = read_mrpack_index(damaged);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), "read modrinth.index.json: CRC error");

    // A compression method the reader does not know: the entry cannot be opened.
    fs::path unknown = dir / "unknown.mrpack";
    testing::write_raw_zip(unknown, {{"modrinth.index.json", index}});
    patch_headers(unknown, "PK\x03\x04", 8, 18, 2);
    patch_headers(unknown, "PK\x01\x02", 10, 18, 2);
    auto opened = read_mrpack_index(unknown);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().text(),
              "not a Modrinth modpack (no modrinth.index.json): Compression method not supported");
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
    for (std::string bad : std::vector<std::string>{"../x", "/etc/x", "./x", "a/../b", "a/..", "..", "mods/.",
                                                    "mods/./", "a/./b", ".", std::string("a\0/../../b", 10), ""}) {
        SCOPED_TRACE(bad);
        auto joined = safe_join(base, bad);
        ASSERT_FALSE(joined);
        EXPECT_EQ(joined.error().text(), "unsafe path in modpack: " + bad);
    }
    struct Case {
        std::string relative;
        fs::path joined;
    };
    for (const auto& c : {Case{"a//b", base / "a" / "b"}, Case{"config/", base / "config"},
                          Case{".hidden/x", base / ".hidden" / "x"}}) {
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

TEST(MrpackOverrides, ThePacksOwnInstanceRecordsAreLeftOut) {
    TempDir dir;
    fs::path pack = dir / "p.mrpack";
    write_zip(pack, {{"overrides/corvanel.json", "{}"},
                     {"overrides/corvanel-content.json", "{}"},
                     {"client-overrides/corvanel.json", "{}"},
                     {"overrides/config/corvanel.json", "a mod's own"},
                     {"overrides/options.txt", "o"}});
    fs::path instance = dir / "instance";
    ASSERT_TRUE(extract_overrides(pack, instance));
    EXPECT_FALSE(fs::exists(instance / "corvanel.json"));
    EXPECT_FALSE(fs::exists(instance / "corvanel-content.json"));
    EXPECT_EQ(read_text(instance / "config" / "corvanel.json"), "a mod's own");
    EXPECT_EQ(read_text(instance / "options.txt"), "o");
}

TEST(MrpackOverrides, APackPastTheLimitsIsRefusedBeforeWritingAnything) {
    TempDir dir;
    fs::path pack = dir / "p.mrpack";
    write_zip(pack, {{"overrides/small.txt", "x"}, {"overrides/big.bin", std::string(1u << 20, '\0')}});
    fs::path instance = dir / "instance";
    fs::create_directories(instance);
    for (const UnpackLimits& limits : {UnpackLimits{100, 1u << 16, true}, UnpackLimits{1, 1ull << 30, true}}) {
        auto extracted = extract_overrides(pack, instance, limits);
        ASSERT_FALSE(extracted);
        EXPECT_EQ(extracted.error().text(), pack_too_large);
        EXPECT_TRUE(fs::is_empty(instance));
    }

    // Five entries that each claim almost 4 GiB: past what any pack may unpack.
    fs::path claiming = dir / "claiming.mrpack";
    write_zip(
        claiming,
        {{"overrides/1", "x"}, {"overrides/2", "x"}, {"overrides/3", "x"}, {"overrides/4", "x"}, {"overrides/5", "x"}});
    declare_sizes(claiming, 0xF0000000u);
    auto extracted = extract_overrides(claiming, instance);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), pack_too_large);
    EXPECT_TRUE(fs::is_empty(instance));
}

TEST(MrpackOverrides, AnEntryInflatingPastItsDeclaredSizeStops) {
    TempDir dir;
    fs::path pack = dir / "p.mrpack";
    write_zip(pack, {{"overrides/zeros.bin", std::string(8u << 20, '\0')}});
    declare_sizes(pack, 100);
    fs::path instance = dir / "instance";
    auto extracted = extract_overrides(pack, instance);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), pack_too_large);
    EXPECT_LE(fs::file_size(instance / "zeros.bin"), 100u);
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

TEST(MrpackOverrides, ADotEntryLeavesTheFolderItNames) {
    TempDir dir;
    fs::path pack = dir / "p.mrpack";
    write_zip(pack, {{"overrides/mods/a.jar", "jar"}, {"overrides/mods/.", "x"}});
    fs::path instance = dir / "instance";
    auto extracted = extract_overrides(pack, instance);
    ASSERT_FALSE(extracted);
    EXPECT_EQ(extracted.error().text(), "unsafe path in modpack: mods/.");
    EXPECT_TRUE(fs::is_regular_file(instance / "mods" / "a.jar"));
}

}  // namespace
}  // namespace corvanel
