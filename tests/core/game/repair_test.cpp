#include "core/game/repair.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

TEST(BrokenModJars, OnlyJarsThatDoNotReadAsZipAreListed) {
    TempDir dir;
    fs::path mods = dir / "mods";
    fs::create_directories(mods);
    testing::write_zip(mods / "good.jar", {{"fabric.mod.json", "{}"}});
    // An archive with no entries is still an archive: just its end record.
    write_text(mods / "empty-archive.jar", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    write_text(mods / "zero.jar", "");
    write_text(mods / "notes.jar", "just some text");
    write_text(mods / "broken.jar.disabled", "not a zip");
    write_text(mods / "upper.JAR", "not a zip");
    write_text(mods / "readme.txt", "not a zip");
    fs::create_directories(mods / "folder.jar");

    auto broken = broken_mod_jars(mods);
    ASSERT_TRUE(broken) << broken.error().text();
    std::vector<std::string> names = *broken;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder.jar", "notes.jar", "zero.jar"}));

    fs::remove_all(mods);
    fs::create_directories(mods);
    testing::write_zip(mods / "good.jar", {{"a", "b"}});
    EXPECT_EQ(broken_mod_jars(mods), std::vector<std::string>{});

    auto missing = broken_mod_jars(dir / "nothing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "No such file or directory");
}

TEST(RemoveAppcdsCache, TakesTheWholeFolderAndMindsNoneThere) {
    TempDir dir;
    write_text(dir / ".cache" / "appcds" / "java-21.jsa", "archive");
    write_text(dir / ".cache" / "other" / "keep", "x");
    remove_appcds_cache(dir.path());
    EXPECT_FALSE(fs::exists(dir / ".cache" / "appcds"));
    EXPECT_TRUE(fs::exists(dir / ".cache" / "other" / "keep"));
    remove_appcds_cache(dir.path());
    remove_appcds_cache(dir / "no-instance");
}

}  // namespace
}  // namespace corvanel
