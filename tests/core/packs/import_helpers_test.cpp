#include "core/packs/import_helpers.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/core/content/jar_builder.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// Every path below `root`, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        out.push_back(fs::relative(entry.path(), root).string() + (entry.is_directory() ? "/" : ""));
    std::sort(out.begin(), out.end());
    return out;
}

TEST(UnpackZip, WritesOnlyEntriesThatStayInsideTheFolder) {
    TempDir dir;
    fs::path dest = dir / "unpacked";
    write_text(dest / "keep.txt", "old contents");
    testing::write_zip(dir / "pack.zip", testing::ZipEntries{{"../x", "climb"},
                                                             {"/abs", "root"},
                                                             {"a/../../y", "deep climb"},
                                                             {"a\\..\\..\\z", "backslash climb"},
                                                             {"C:/drive", "drive"},
                                                             {"a/../b.txt", "returns"},
                                                             {"./c/./d.txt", "dots"},
                                                             {"empty/", ""},
                                                             {"two/levels/f.txt", "deep"},
                                                             {"win\\style\\g.txt", "backslashes"},
                                                             {"keep.txt", "new"}});
    auto report = unpack_zip(dir / "pack.zip", dest);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_EQ(report->unsafe_entries, 5u);
    EXPECT_EQ(tree(dir.path()),
              (std::vector<std::string>{"pack.zip", "unpacked/", "unpacked/b.txt", "unpacked/c/", "unpacked/c/d.txt",
                                        "unpacked/empty/", "unpacked/keep.txt", "unpacked/two/", "unpacked/two/levels/",
                                        "unpacked/two/levels/f.txt", "unpacked/win/", "unpacked/win/style/",
                                        "unpacked/win/style/g.txt"}));
    EXPECT_EQ(read_text(dest / "keep.txt"), "new");
    EXPECT_EQ(read_text(dest / "b.txt"), "returns");
    EXPECT_EQ(read_text(dest / "win" / "style" / "g.txt"), "backslashes");
}

TEST(UnpackZip, NamesWithNulAndLinkModesNeverMakeLinksOrLeaveTheFolder) {
    TempDir dir;
    fs::path dest = dir / "unpacked";
    fs::create_directories(dest);
    testing::write_raw_zip(dir / "raw.zip", {{"link", "/etc", 0120777},
                                             {std::string("nul\0/../../../escape", 20), "nul"},
                                             {"plain.txt", "plain", 0100755}});
    auto report = unpack_zip(dir / "raw.zip", dest);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_FALSE(fs::is_symlink(dest / "link"));
    EXPECT_EQ(read_text(dest / "link"), "/etc") << "a link entry becomes a plain file";
    EXPECT_EQ(fs::status(dest / "plain.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_FALSE(fs::exists(dest / "nul")) << "a name with a NUL is left out whole";
    EXPECT_EQ(report->unsafe_entries, 1u);
    EXPECT_FALSE(fs::exists(dir / "escape"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escape"));
    for (const auto& entry : fs::recursive_directory_iterator(dir.path()))
        EXPECT_TRUE(entry.path() == dir / "raw.zip" || entry.path().string().starts_with(dest.string()))
            << entry.path();
}

TEST(UnpackZip, AFileAndAFolderOfOneNameFailNamingTheEntry) {
    TempDir dir;
    struct Case {
        testing::ZipEntries entries;
        std::string error;
    };
    const Case cases[] = {
        {{{"config", "a file"}, {"config/x.cfg", "x"}}, "unpack config/x.cfg: Not a directory"},
        {{{"config", "a file"}, {"config/", ""}}, "unpack config/: Not a directory"},
        {{{"config/x.cfg", "x"}, {"config", "a file"}}, "unpack config: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        fs::remove_all(dir / "out");
        testing::write_zip(dir / "pack.zip", c.entries);
        auto report = unpack_zip(dir / "pack.zip", dir / "out");
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().text(), c.error);
    }
}

TEST(UnpackZip, APackPastTheLimitsFailsBeforeWritingAnything) {
    TempDir dir;
    testing::write_zip(dir / "bomb.zip",
                       testing::ZipEntries{{"small.txt", "x"}, {"zeros.bin", std::string(8u << 20, '\0')}});
    for (const UnpackLimits& limits : {UnpackLimits{100, 1u << 20, true}, UnpackLimits{1, 1ull << 30, true}}) {
        fs::path dest = dir / "out";
        fs::create_directories(dest);
        auto report = unpack_zip(dir / "bomb.zip", dest, limits);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().text(), pack_too_large);
        EXPECT_TRUE(fs::is_empty(dest));
    }
    auto missing = unpack_zip(dir / "none.zip", dir / "out");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text().starts_with("open the zip: ")) << missing.error().text();
}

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
    EXPECT_EQ(*copied, 2u);
    EXPECT_EQ(tree(dir / "out"), (std::vector<std::string>{"config/", "config/options.txt", "config/sub/",
                                                           "config/sub/a.txt", "config/sub/deeper/"}));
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
    EXPECT_EQ(curseforge_mod_names(dir / "with", 5), (std::vector<std::string>{"Just Enough Items", "Waystones"}));
    EXPECT_EQ(curseforge_mod_names(dir / "without", 3),
              (std::vector<std::string>{"CurseForge mod 1", "CurseForge mod 2", "CurseForge mod 3"}));
    EXPECT_TRUE(curseforge_mod_names(dir / "without", 0).empty());
}

TEST(NewInstanceMeta, StartsFreshWithTheNameTrimmed) {
    InstanceSpec spec;
    spec.minecraft = "1.21.4";
    spec.fabric_loader = "0.16.10";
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
