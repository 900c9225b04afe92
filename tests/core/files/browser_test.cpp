/*
 * Checks how an instance's folders are listed, measured and emptied, using real files in a
 * temporary directory. Names are judged as text first: a folder must be one of a fixed set, and a
 * file name must be a single plain path part. Listing and sizing then read the disk without
 * following links, and recycling moves one entry to the desktop trash. Expected sizes are the
 * lengths of the strings written, so they can be added up by hand.
 */
#include "core/files/browser.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

std::vector<std::string> names(const std::vector<FileEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}

// Sets the time of the entry itself, even when it is a link. ASSERT_EQ returns only from this
// helper, so the calling test runs on after a failure.
void set_mtime(const fs::path& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST(FileBrowser, NamesAndFoldersFollowThePathRule) {
    // The explicit length 3 keeps the NUL byte inside the name; built from the literal alone, the
    // string would end at "a".
    for (std::string name :
         std::vector<std::string>{"", ".", "..", "a/b", "a:b", "a\\b", std::string("a\0b", 3), "../mods"}) {
        SCOPED_TRACE(name);
        auto checked = check_file_name(name);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().text(), "bad file name: " + name);
    }
    // Dots are refused only when they make up the whole name: "a..b" and ".hidden" pass while ".."
    // does not.
    for (std::string name : {" spaced ", ".hidden", "Ünïcode.jar", "a..b"}) EXPECT_TRUE(check_file_name(name)) << name;
    // Folders match exactly, so another case, a trailing slash or an unlisted name such as
    // "versions" fails.
    for (std::string folder : {"Mods", "../mods", "", "mods/", "versions"}) {
        SCOPED_TRACE(folder);
        EXPECT_EQ(check_browser_folder(folder).error().text(), "unknown folder " + folder);
    }
    TempDir dir;
    EXPECT_EQ(*instance_file_path(dir.path(), "logs"), dir / "logs");
    EXPECT_EQ(*instance_file_path(dir.path(), "mods", "x.jar"), dir / "mods" / "x.jar");
    // The folder is checked first, then the name.
    EXPECT_EQ(instance_file_path(dir.path(), "Mods", "a/b").error().text(), "unknown folder Mods");
    EXPECT_EQ(instance_file_path(dir.path(), "mods", "a/b").error().text(), "bad file name: a/b");
}

TEST(FileBrowser, ListingSortsFoldersFirstAndHidesTheLaunchersOwnMods) {
    TempDir dir;
    fs::create_directories(dir / "saves" / "Zeta");
    write_text(dir / "saves" / "Zeta" / "level.dat", "12345");
    write_text(dir / "saves" / "b", "1");
    write_text(dir / "saves" / "a.txt", "12");
    write_text(dir / "saves" / "B.txt", "123");
    write_text(dir / "saves" / "\xC3\x89t\xC3\xA9", "");  // "Été" sorts by its lower case "été", after ASCII
    auto saves = list_instance_files(dir.path(), "saves");
    ASSERT_TRUE(saves);
    // The folder comes first, then names by lower case: "b" precedes "B.txt" because it is a
    // prefix of "b.txt".
    EXPECT_EQ(names(*saves), (std::vector<std::string>{"Zeta", "a.txt", "b", "B.txt", "\xC3\x89t\xC3\xA9"}));
    EXPECT_TRUE((*saves)[0].is_dir);
    EXPECT_EQ((*saves)[0].size, 5u);

    // The hiding is case-sensitive: of these four files only the two with a lower-case corvanel-
    // name disappear.
    for (std::string name :
         {"corvanel-client-1.21.jar", "corvanel-bench.jar.disabled", "Corvanel-Bench.jar", "sodium.jar"})
        write_text(dir / "mods" / name, "1234");
    auto mods = list_instance_files(dir.path(), "mods");
    ASSERT_TRUE(mods);
    EXPECT_EQ(names(*mods), (std::vector<std::string>{"Corvanel-Bench.jar", "sodium.jar"}));
    auto summary = summarize_instance_folders(dir.path());
    ASSERT_EQ(summary.size(), 8u);
    EXPECT_EQ(summary[0].name, "mods");
    EXPECT_EQ(summary[0].count, 2u);
    EXPECT_EQ(summary[0].bytes, 16u);  // the hidden jars still take room
    EXPECT_EQ(summary[3].label, "Worlds");
    // Five top-level entries are counted, but the bytes reach into Zeta: 5 + 1 + 2 + 3 + 0 = 11.
    EXPECT_EQ(summary[3].count, 5u);
    EXPECT_EQ(summary[3].bytes, 11u);

    // A known folder that does not exist yet lists as empty, while an unknown one is an error.
    EXPECT_TRUE(list_instance_files(dir.path(), "crash-reports")->empty());
    EXPECT_EQ(list_instance_files(dir.path(), "../mods").error().text(), "unknown folder ../mods");
    for (const auto& folder : summarize_instance_folders(dir / "gone")) {
        EXPECT_EQ(folder.count, 0u);
        EXPECT_EQ(folder.bytes, 0u);
    }
}

TEST(FileBrowser, LinksAreNeverFollowedAndOldTimesReadZero) {
    TempDir dir;
    write_text(dir / "outside" / "big.bin", std::string(1000, 'x'));
    fs::create_directories(dir / "config" / "sub");
    fs::create_directory_symlink(dir / "outside", dir / "config" / "link");
    fs::create_directory_symlink(dir / "outside", dir / "config" / "sub" / "link");
    write_text(dir / "config" / "old.json", "{}");
    // A time before 1970 must read 0, not a negative or wrapped value.
    set_mtime(dir / "config" / "old.json", -86400);
    // Set after the link is made inside, since adding an entry renews the folder's own time.
    set_mtime(dir / "config" / "sub", 1700000000);

    auto config = list_instance_files(dir.path(), "config");
    ASSERT_TRUE(config);
    ASSERT_EQ(names(*config), (std::vector<std::string>{"sub", "link", "old.json"}));
    EXPECT_EQ((*config)[0].size, 0u);  // the link inside does not count its target
    EXPECT_EQ((*config)[0].modified_ms, 1700000000000u);
    EXPECT_FALSE((*config)[1].is_dir);
    EXPECT_EQ((*config)[1].size, (dir / "outside").string().size());
    EXPECT_EQ((*config)[2].modified_ms, 0u);
    // Only the two bytes of old.json count; links add nothing here, though the listing gives them
    // the length of their target path as size.
    EXPECT_EQ(folder_size(dir / "config"), 2u);
    EXPECT_EQ(folder_size(dir / "config" / "link"), 0u);
}

TEST(FileBrowser, RecycleMovesTheEntryOrTheLinkItself) {
    TempDir dir;
    // Sends the trash into the temporary directory, so this has to come before the first recycle
    // call.
    ASSERT_EQ(::setenv("XDG_DATA_HOME", (dir / "share").c_str(), 1), 0);
    fs::path inst = dir / "inst";
    write_text(inst / "logs" / "old.log", "log");
    write_text(dir / "target.txt", "keep");
    fs::create_directories(inst / "screenshots");
    fs::create_symlink(dir / "target.txt", inst / "screenshots" / "link.png");
    fs::create_symlink(dir / "missing", inst / "screenshots" / "broken.png");

    ASSERT_TRUE(recycle_instance_file(inst, "logs", "old.log"));
    EXPECT_FALSE(fs::exists(inst / "logs" / "old.log"));
    EXPECT_EQ(read_text(dir / "share" / "Trash" / "files" / "old.log"), "log");

    ASSERT_TRUE(recycle_instance_file(inst, "screenshots", "link.png"));
    EXPECT_FALSE(fs::symlink_status(inst / "screenshots" / "link.png").type() == fs::file_type::symlink);
    EXPECT_EQ(read_text(dir / "target.txt"), "keep");
    EXPECT_TRUE(fs::is_symlink(dir / "share" / "Trash" / "files" / "link.png"));

    // The link itself exists, but with its target missing it is reported like a file that has
    // gone.
    EXPECT_EQ(recycle_instance_file(inst, "screenshots", "broken.png").error().text(), "broken.png is no longer there");
    EXPECT_EQ(recycle_instance_file(inst, "logs", "nothing.log").error().text(), "nothing.log is no longer there");
    EXPECT_EQ(recycle_instance_file(inst, "logs", "").error().text(), "bad file name: ");
    EXPECT_EQ(recycle_instance_file(inst, "logs", "a:b").error().text(), "bad file name: a:b");

    // A browser folder that is a link out of the instance is not the instance's to empty.
    write_text(dir / "elsewhere" / "x.jar", "x");
    // Both names pass the text checks here; only resolving where mods leads shows that the file
    // lies elsewhere.
    fs::create_directory_symlink(dir / "elsewhere", inst / "mods");
    auto outside = recycle_instance_file(inst, "mods", "x.jar");
    ASSERT_FALSE(outside);
    EXPECT_EQ(outside.error().text(), "mods leads outside the instance folder");
    EXPECT_TRUE(fs::exists(dir / "elsewhere" / "x.jar"));
}

}  // namespace
}  // namespace corvanel
