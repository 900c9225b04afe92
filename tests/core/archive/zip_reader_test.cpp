/*
 * Covers opening a zip from bytes or from a file, reading entries by name under a size cap, and
 * listing them by index. Failures are compared by text and kind, so callers can tell a missing
 * entry from one that is too large or damaged. The archives are written by the test helpers, and
 * one is then altered on disk to damage a single entry.
 */
#include "core/archive/zip_reader.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.hpp"
#include "tests/support/zip_builder.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;
using testing::zip_file_bytes;

TEST(ZipFromMemory, ReadsAndRefusesLikeAFile) {
    auto archive = open_zip_bytes(zip_file_bytes({{"a.txt", "alpha"}}), "not a jar");
    ASSERT_TRUE(archive);
    // Moved, the archive keeps the bytes it reads from.
    ZipArchive moved = std::move(*archive);
    EXPECT_EQ(read_zip_entry(moved, "a.txt"), "alpha");
    // The bytes start with a zip's local header signature but no directory follows, so opening
    // fails and the caller's own message is the outermost error.
    auto broken = open_zip_bytes("PK\x03\x04 not really", "not a jar");
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().outermost(), "not a jar");
}

TEST(ZipRead, SaysWhetherTheEntryIsMissingTooLargeOrCorrupt) {
    TempDir tmp;
    // Stored as written, so one changed byte breaks the entry's checksum.
    testing::write_raw_zip(tmp / "a.zip",
                           {{"ok.txt", "fine"}, {"big.txt", std::string(64, 'x')}, {"bad.txt", "alpha"}});
    std::string bytes = read_text(tmp / "a.zip");
    // The replacement has the same length, so the offsets recorded in the zip still hold and only
    // the checksum of bad.txt is wrong.
    bytes.replace(bytes.find("alpha"), 5, "alphx");
    write_text(tmp / "a.zip", bytes);
    auto archive = open_zip_file(tmp / "a.zip", "not an archive");
    ASSERT_TRUE(archive) << archive.error().text();

    EXPECT_EQ(archive->read("ok.txt", 16), "fine");
    struct Case {
        std::string name;
        std::string error;
        ErrorKind kind;
    };
    // big.txt holds 64 bytes against a cap of 16, while bad.txt holds 5, so it passes the size
    // check and fails on its checksum alone.
    const Case cases[] = {
        {"none.txt", "read none.txt: no such entry", ErrorKind::not_found},
        {"big.txt", "read big.txt: larger than 16 bytes", ErrorKind::other},
        {"bad.txt", "read bad.txt: CRC error", ErrorKind::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = archive->read(c.name, 16);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().text(), c.error);
        EXPECT_EQ(read.error().kind(), c.kind);
    }
}

TEST(ZipEntries, NameEachEntryWithItsDeclaredSizeAndKind) {
    TempDir tmp;
    testing::write_raw_zip(tmp / "a.zip",
                           {{"dir/", "", 040755}, {"dir/run", "#!", 0100755}, {"link", "dir/run", 0120777}});
    auto archive = open_zip_file(tmp / "a.zip", "not an archive");
    ASSERT_TRUE(archive) << archive.error().text();
    ASSERT_EQ(archive->entry_count(), 3u);
    struct Expected {
        std::string name;
        std::uint64_t size;
        ZipEntryKind kind;
        std::uint32_t mode;
    };
    // Entries come back in the order written. The link's size is 7, the length of its target
    // "dir/run".
    const Expected expected[] = {{"dir/", 0, ZipEntryKind::folder, 040755},
                                 {"dir/run", 2, ZipEntryKind::file, 0100755},
                                 {"link", 7, ZipEntryKind::link, 0120777}};
    for (std::size_t i = 0; i < 3; ++i) {
        auto entry = archive->entry(i);
        ASSERT_TRUE(entry) << entry.error().text();
        EXPECT_EQ(entry->name, expected[i].name);
        EXPECT_EQ(entry->size, expected[i].size);
        EXPECT_EQ(entry->kind, expected[i].kind);
        EXPECT_EQ(entry->mode, expected[i].mode);
    }
    EXPECT_EQ(archive->find("link"), 2u);
    // Names match exactly: the entry is "dir/", and leaving off the slash does not find it.
    EXPECT_FALSE(archive->contains("dir"));
}

}  // namespace
}  // namespace corvanel
