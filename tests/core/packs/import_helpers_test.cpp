/*
 * Tests three helpers behind an import: the copy of a config tree that leaves login data behind,
 * the mod names taken from a CurseForge export, and the metadata of a new instance. The tests
 * compare whole lists and structs instead of looking for single entries, so an extra entry fails
 * as surely as a missing one.
 */
#include "core/packs/import_helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/content/jar_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::tree;
using testing::write_text;

TEST(CopyTreeSkippingLoginData, CopiesFilesAndFoldersButNoLoginDataOrLinks) {
    TempDir dir;
    fs::path src = dir / "config";
    write_text(src / "options.txt", "fov:1");
    write_text(src / "accounts.json", "secret");
    write_text(src / "tokens" / "inner.txt", "secret too");
    write_text(src / "sub" / "a.txt", "a");
    write_text(src / "sub" / "deeper" / "session.dat", "secret");
    fs::create_symlink("/etc/hostname", src / "link");
    fs::create_directory_symlink("/etc", src / "linked-folder");

    ImportResult result;
    auto copied = copy_tree_skipping_login_data(src, dir / "out" / "config", result);
    ASSERT_TRUE(copied) << copied.error().text();
    // Counts files only: options.txt and sub/a.txt. The folder "deeper" still arrives, although
    // its only file was left out.
    EXPECT_EQ(*copied, 2u);
    EXPECT_EQ(tree(dir / "out"), (std::vector<std::string>{"config/", "config/options.txt", "config/sub/",
                                                           "config/sub/a.txt", "config/sub/deeper/"}));
    // Sorted because directory iteration has no fixed order. "tokens" appears once, as a folder,
    // without its inner.txt, and neither link is listed.
    auto skipped = result.skipped;
    std::sort(skipped.begin(), skipped.end());
    const std::string reason(login_data_reason);
    EXPECT_EQ(skipped, (std::vector<std::pair<std::string, std::string>>{
                           {"accounts.json", reason}, {"session.dat", reason}, {"tokens", reason}}));

    auto missing = copy_tree_skipping_login_data(dir / "none", dir / "out2", result);
    EXPECT_FALSE(missing);
}

TEST(CurseForgeModNames, LinkTextsElseNumberedNames) {
    TempDir dir;
    write_text(dir / "with" / "modlist.html",
               "<ul><li><a href=\"x\">  Just Enough Items </a></li><li><a href=\"y\">Waystones</a></li>"
               "<li><a href=\"z\">   </a></li><li><a broken</li></ul>");
    // The blank link and the unclosed one add no name, and the count of 5 does not pad the two
    // that were found.
    EXPECT_EQ(curseforge_mod_names(dir / "with", 5), (std::vector<std::string>{"Just Enough Items", "Waystones"}));
    EXPECT_EQ(curseforge_mod_names(dir / "without", 3),
              (std::vector<std::string>{"CurseForge mod 1", "CurseForge mod 2", "CurseForge mod 3"}));
    EXPECT_TRUE(curseforge_mod_names(dir / "without", 0).empty());
}

TEST(NewInstanceMeta, StartsFreshWithTheNameTrimmed) {
    InstanceSpec spec;
    spec.minecraft = "1.21.4";
    spec.fabric_loader = "0.16.10";
    // The id keeps its outer spaces; only the name is trimmed, of the tab as well.
    InstanceMeta meta = new_instance_meta(" My Id ", "  Old World \t", spec, "import", 6144, std::nullopt, 99);
    InstanceMeta expected;
    expected.id = " My Id ";
    expected.name = "Old World";
    expected.minecraft = "1.21.4";
    expected.fabric_loader = "0.16.10";
    expected.preset = "import";
    expected.created_ms = 99;
    expected.memory_mb = 6144;
    EXPECT_EQ(meta, expected);
    EXPECT_TRUE(meta.corvanel_client);
    EXPECT_EQ(meta.window_mode, "windowed");
}

}  // namespace
}  // namespace corvanel
