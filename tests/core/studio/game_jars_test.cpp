#include "core/studio/game_jars.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::ZipEntries;

const ZipEntries all_brand_entries = {
    {"assets/minecraft/textures/block/small_amethyst_bud.png", "small"},
    {"assets/minecraft/textures/block/medium_amethyst_bud.png", "medium"},
    {"assets/minecraft/textures/block/large_amethyst_bud.png", "large"},
    {"assets/minecraft/textures/block/amethyst_cluster.png", "cluster"},
    {"assets/minecraft/textures/item/amethyst_shard.png", "shard"},
};

class GameJars : public ::testing::Test {
protected:
    testing::TempDir data;

    fs::path jar(const std::string& version, long seconds, long nanoseconds, const ZipEntries& entries = {}) {
        fs::path path = data / "versions" / version / (version + ".jar");
        fs::create_directories(path.parent_path());
        testing::write_zip(path, entries.empty() ? ZipEntries{{"x", "y"}} : entries);
        set_time(path, seconds, nanoseconds);
        return path;
    }
    static void set_time(const fs::path& path, long seconds, long nanoseconds) {
        struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    }
};

TEST_F(GameJars, NewestFirstAndNamedVersions) {
    auto missing = find_game_jar(data.path(), std::nullopt);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Play any Minecraft version once first: the Studio starts from its textures.");

    auto old_jar = jar("1.20.1", 1000, 0);
    auto new_jar = jar("1.21.4", 2000, 0);
    auto ns_newer = jar("1.21.5", 1000, 5);
    fs::create_directories(data / "versions/fabric-loader-0.16");  // a profile: no jar
    fs::create_directories(data / "versions/dir/dir.jar");         // listed, but no regular file
    set_time(data / "versions/dir/dir.jar", 500, 0);
    EXPECT_EQ(list_game_jars(data.path()),
              (std::vector<fs::path>{new_jar, ns_newer, old_jar, data / "versions/dir/dir.jar"}));

    EXPECT_EQ(*find_game_jar(data.path(), std::nullopt), new_jar);
    EXPECT_EQ(*find_game_jar(data.path(), "1.19"), new_jar);
    EXPECT_EQ(*find_game_jar(data.path(), "1.20.1"), old_jar);
    EXPECT_EQ(*find_game_jar(data.path(), "dir"), new_jar);
    // A version is a folder name, never a way into another folder.
    fs::create_directories(data / "elsewhere");
    testing::write_zip(data / "elsewhere.jar", {{"x", "y"}});
    EXPECT_EQ(*find_game_jar(data.path(), "../elsewhere"), new_jar);
}

TEST_F(GameJars, BrandCacheFillsFromTheNewestCompleteJar) {
    EXPECT_TRUE(extract_brand_textures(data.path()).empty());

    jar("1.20", 1000, 0, all_brand_entries);
    ZipEntries no_shard(all_brand_entries.begin(), all_brand_entries.end() - 1);
    jar("1.19", 2000, 0, no_shard);
    auto urls = extract_brand_textures(data.path());
    ASSERT_EQ(urls.size(), 5u);
    std::vector<std::string> keys;
    for (const auto& [key, url] : urls) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"cluster", "large", "medium", "shard", "small"}));
    EXPECT_EQ(urls["shard"], "data:image/png;base64,c2hhcmQ=");

    // Four of five cached: all five are fetched again.
    fs::path brand = data / "cache/brand";
    fs::remove(brand / "small.png");
    testing::write_text(brand / "large.png", "stale");
    EXPECT_EQ(extract_brand_textures(data.path()).size(), 5u);
    EXPECT_EQ(testing::read_text(brand / "large.png"), "large");
    // Complete: never refreshed, whatever it holds.
    testing::write_text(brand / "large.png", "not a png");
    EXPECT_EQ(extract_brand_textures(data.path())["large"], "data:image/png;base64,bm90IGEgcG5n");
}

TEST_F(GameJars, ABrandTextureThatFailsToReadEndsTheExtraction) {
    jar("1.20", 1000, 0, all_brand_entries);
    // The newest jar holds all five, but the stored bytes of one no longer
    // match their checksum: reading it fails at its end.
    fs::path newest = data / "versions/1.21/1.21.jar";
    fs::create_directories(newest.parent_path());
    std::vector<testing::RawZipEntry> entries;
    for (const auto& [name, content] : all_brand_entries) entries.push_back({name, content + "-new"});
    testing::write_raw_zip(newest, entries);
    std::string bytes = testing::read_text(newest);
    bytes.replace(bytes.find("medium-new"), 10, "MEDIUM-new");
    testing::write_text(newest, bytes);
    set_time(newest, 2000, 0);

    EXPECT_TRUE(extract_brand_textures(data.path()).empty());
    EXPECT_FALSE(fs::exists(data / "cache/brand"));
}

}  // namespace
}  // namespace corvanel
