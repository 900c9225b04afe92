/*
 * Runs unpack_zip on zips built in a temporary folder and judges it by what ends up on disk as
 * much as by what it returns. The first two tests cover entries that are refused, counted or
 * reduced to plain files while the rest of the pack is still written. The last two cover packs
 * that fail as a whole, through a name clash, a limit or an absent zip. Each pack is unpacked into
 * a folder inside the TempDir, so a name that climbs out by one level still lands where the test
 * can look.
 */
#include "core/archive/unpack.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::tree;
using testing::write_text;

TEST(UnpackZip, WritesOnlyEntriesThatStayInsideTheFolder) {
    TempDir dir;
    fs::path dest = dir / "unpacked";
    write_text(dest / "keep.txt", "old contents");
    // The first five names lead outside. "a/../../y" enters one folder and leaves two, so it ends
    // beside the destination, while "a/../b.txt" ends inside it and is written as b.txt.
    // Backslashes count as separators, both for climbing and for making folders.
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
    // Listing the whole temporary folder, not just the destination, also catches a stray x, y or z
    // beside it. No "a/" appears either: the folder that "a/../b.txt" passes through is not
    // created.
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
    // The length 20 is passed because a plain C string would end at the NUL, leaving just "nul".
    // Mode 0120777 marks a symbolic link, whose contents are its target.
    testing::write_raw_zip(dir / "raw.zip", {{"link", "/etc", 0120777},
                                             {std::string("nul\0/../../../escape", 20), "nul"},
                                             {"plain.txt", "plain", 0100755}});
    auto report = unpack_zip(dir / "raw.zip", dest);
    ASSERT_TRUE(report) << report.error().text();
    EXPECT_FALSE(fs::is_symlink(dest / "link"));
    EXPECT_EQ(read_text(dest / "link"), "/etc") << "a link entry becomes a plain file";
    // The entry's mode 0100755 has the owner's execute bit, which must not be carried over to the
    // file.
    EXPECT_EQ(fs::status(dest / "plain.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_FALSE(fs::exists(dest / "nul")) << "a name with a NUL is left out whole";
    EXPECT_EQ(report->unsafe_entries, 1u);
    EXPECT_FALSE(fs::exists(dir / "escape"));
    // With "nul" and its NUL taken as one folder, the three ".." steps end in the parent of the
    // temporary folder.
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
    // Either order of file and folder fails, and the error names the later entry, the one that met
    // the clash.
    const Case cases[] = {
        {{{"config", "a file"}, {"config/x.cfg", "x"}}, "unpack config/x.cfg: Not a directory"},
        {{{"config", "a file"}, {"config/", ""}}, "unpack config/: Not a directory"},
        {{{"config/x.cfg", "x"}, {"config", "a file"}}, "unpack config: Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        // What an earlier case left under "config" would clash by itself and change which entry is
        // named.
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
    // Each set of limits is broken in one way: 8 MiB of zeros against 1 MiB with room for 100
    // entries, then two entries against one with 1 GiB to spare.
    for (const UnpackLimits& limits : {UnpackLimits{100, 1u << 20, true}, UnpackLimits{1, 1ull << 30, true}}) {
        fs::path dest = dir / "out";
        // The folder must exist beforehand, since fs::is_empty throws on a missing path.
        fs::create_directories(dest);
        auto report = unpack_zip(dir / "bomb.zip", dest, limits);
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().text(), pack_too_large);
        // small.txt comes first and would fit by itself, so an empty folder shows that the whole
        // pack is measured before the first write.
        EXPECT_TRUE(fs::is_empty(dest));
    }
    auto missing = unpack_zip(dir / "none.zip", dir / "out");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().text().starts_with("open the zip: ")) << missing.error().text();
}

}  // namespace
}  // namespace corvanel
