/*
 * Runs unpack_java_archive over small archives made in memory and checks what lands on disk. Each
 * test runs twice, for tar.gz and for zip. The fixture writes the archive beside `dest`, so a
 * listing of `dest` holds unpacked entries alone, and `outside` is a sibling that entries try to
 * reach. Checks compare whole listings, so an entry too many fails a test just as a missing one
 * does. Hard links appear in the tar.gz runs only.
 */
#include "core/game/java_install.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/core/game/archive_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::ArchiveEntry;
using testing::dir_entry;
using testing::file_entry;
using testing::hardlink_entry;
using testing::read_text;
using testing::symlink_entry;
using testing::TempDir;
using testing::write_text;

// lstat reports on a link itself, not its target. The mask keeps the set-id and sticky bits, so
// one left over by unpacking shows up in the comparison.
unsigned mode_of(const fs::path& path) {
    struct stat info {};
    ::lstat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// Every path below `root`, as text relative to it.
std::vector<std::string> tree_of(const fs::path& root) {
    std::vector<std::string> out;
    std::error_code ec;
    // The error code keeps a missing root from throwing: the iterator starts at its end and the
    // list is empty. Links to folders are listed but not entered, so nothing appears twice.
    for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        out.push_back(it->path().lexically_relative(root).string());
    // Directory order is unspecified, so the expected lists are written in sorted order.
    std::sort(out.begin(), out.end());
    return out;
}

// The parameter is true for zip and false for tar.gz.
class Unpack : public ::testing::TestWithParam<bool> {
protected:
    bool zip() const { return GetParam(); }
    Status unpack(const std::vector<ArchiveEntry>& entries) {
        fs::path archive = dir / (zip() ? "a.zip" : "a.tar.gz");
        write_text(archive, zip() ? testing::make_zip(entries) : testing::make_tar_gz(entries));
        return unpack_java_archive(archive, dest);
    }

    TempDir dir;
    // Both paths are built from `dir`, which therefore has to be declared first.
    fs::path dest = dir / "dest";
    fs::path outside = dir / "outside";
};

TEST_P(Unpack, KeepsPermissionBitsMaskedAndRelativeLinksInside) {
    // "jre/legal/" is read-only and comes before the files inside it, so its mode must not block
    // the entries that follow.
    ASSERT_TRUE(unpack({
        dir_entry("jre/"),
        file_entry("jre/bin/java", "#!/bin/sh\n", 04755),
        file_entry("jre/lib/modules", "m", 0600),
        dir_entry("jre/legal/", 0555),
        file_entry("jre/legal/java.base/NOTICE", "n"),
        symlink_entry("jre/legal/java.xml/NOTICE", "../java.base/NOTICE"),
        file_entry("./jre/conf/./net.properties", "p"),
    }));
    // 04755 loses its set-user-id bit and leaves 0755.
    EXPECT_EQ(mode_of(dest / "jre/bin/java"), 0755u);
    EXPECT_EQ(mode_of(dest / "jre/lib/modules"), 0600u);
    EXPECT_EQ(mode_of(dest / "jre/legal"), 0555u);
    EXPECT_EQ(read_text(dest / "jre/legal/java.xml/NOTICE"), "n");
    EXPECT_TRUE(fs::is_symlink(dest / "jre/legal/java.xml/NOTICE"));
    EXPECT_EQ(read_text(dest / "jre/conf/net.properties"), "p");
    fs::permissions(dest / "jre/legal", fs::perms::owner_all);  // so the folder can be cleaned up
}

TEST_P(Unpack, HostileEntriesAreWrittenNowhere) {
    // The folder is real and holds a file, so a write that went through a link would succeed and
    // be seen.
    fs::create_directories(outside);
    write_text(outside / "keep", "untouched");
    std::string absolute = (outside / "absolute").string();
    // Order matters: a link stands before the file that uses it as a folder or takes its name.
    std::vector<ArchiveEntry> entries = {
        file_entry("../escaped", "x"),
        file_entry("jre/../../escaped-too", "x"),
        file_entry(absolute, "x"),
        symlink_entry("up", "../outside"),
        file_entry("up/through-link", "x"),
        symlink_entry("abs", outside.string()),
        file_entry("abs/through-absolute-link", "x"),
        symlink_entry("jre/sneaky", "../../outside/keep"),
        symlink_entry("jre/fine", "../ok"),
        file_entry("ok", "fine"),
        // A link that points inside is written, but nothing is written through it.
        symlink_entry("inlink", "jre"),
        file_entry("inlink/through-inner-link", "x"),
        // A link inside, then a file of the same name: the link is replaced, not followed.
        symlink_entry("replaced", "ok"),
        file_entry("replaced", "new"),
    };
    if (!zip()) {
        entries.push_back(hardlink_entry("hard-out", "../outside/keep"));
        entries.push_back(hardlink_entry("hard-in", "ok"));
    }
    // Refused entries are skipped and do not fail the unpacking.
    ASSERT_TRUE(unpack(entries));

    EXPECT_FALSE(fs::exists(dir / "escaped"));
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escaped-too"));
    EXPECT_FALSE(fs::exists(absolute));
    EXPECT_EQ(tree_of(outside), std::vector<std::string>{"keep"});
    EXPECT_EQ(read_text(outside / "keep"), "untouched");
    EXPECT_EQ(read_text(dest / "ok"), "fine");
    EXPECT_EQ(read_text(dest / "jre/fine"), "fine");
    EXPECT_FALSE(fs::is_symlink(dest / "replaced"));
    EXPECT_EQ(read_text(dest / "replaced"), "new");
    // Refused links leave their names free, so the entries behind them land in real folders inside.
    std::vector<std::string> expected = {
        "abs", "abs/through-absolute-link", "inlink", "jre", "jre/fine", "ok", "replaced", "up", "up/through-link"};
    // Position 2 keeps the list sorted: "hard-in" falls between "abs/through-absolute-link" and
    // "inlink".
    if (!zip()) expected.insert(expected.begin() + 2, "hard-in");
    EXPECT_EQ(tree_of(dest), expected);
    if (!zip()) {
        EXPECT_EQ(read_text(dest / "hard-in"), "fine");
    }
}

// Whether every link below `root` leads to a place inside it, as the system resolves it.
bool links_stay_inside(const fs::path& root) {
    // The root is resolved too, because the temporary folder may itself lie behind a link.
    fs::path top = fs::canonical(root);
    for (const auto& name : tree_of(root)) {
        fs::path path = root / name;
        if (!fs::is_symlink(path)) continue;
        // The weak form accepts a link whose target does not exist.
        auto reached = fs::weakly_canonical(path).lexically_relative(top);
        // A target beside the root gives "../outside", which starts with "..". The root itself
        // gives "." and passes.
        if (reached.empty() || *reached.begin() == "..") return false;
    }
    return true;
}

// Reading a link's text is not enough. "d/l2" points to "..", the top of `dest`, so "d/l2/.."
// looks like "d" but really climbs one folder above the top, and "y" has to go. In the second and
// third cases "y" is harmless when it is read, and a later link turns it outward.
TEST_P(Unpack, LinksAreResolvedThroughTheLinksBeforeThem) {
    struct Case {
        std::string name;
        std::vector<ArchiveEntry> entries;
        std::vector<std::string> tree;
    } cases[] = {
        {"a link in the path goes up",
         {dir_entry("d/"), symlink_entry("d/l2", ".."), symlink_entry("y", "d/l2/..")},
         {"d", "d/l2"}},
        {"the link in the path comes later",
         {dir_entry("d/"), symlink_entry("y", "d/l2/.."), symlink_entry("d/l2", "..")},
         {"d", "d/l2"}},
        {"a link replaced by one that goes further up",
         {dir_entry("d/e/"), symlink_entry("l", "d/e"), symlink_entry("y", "l/.."), symlink_entry("l", "d/e/../..")},
         {"d", "d/e", "l"}},
        {"links that lead back inside",
         {dir_entry("d/"), file_entry("jre/release", "r"), symlink_entry("d/l3", ".."),
          symlink_entry("z", "d/l3/jre/release")},
         {"d", "d/l3", "jre", "jre/release", "z"}},
        // Broken where it closes: without "a", "b" names a place inside.
        {"a loop", {symlink_entry("a", "b/x"), symlink_entry("b", "a/y")}, {"b"}},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    if (!zip()) {
        // The hard link would carry the link's text to the top, where it climbs out.
        all.push_back({"a hard link to a link",
                       {file_entry("ok", "fine"), symlink_entry("jre/lnk", "../ok"), hardlink_entry("h", "jre/lnk")},
                       {"jre", "jre/lnk", "ok"}});
    }
    for (const auto& c : all) {
        SCOPED_TRACE(c.name);
        // All cases share one fixture, so what the last one unpacked has to go first.
        fs::remove_all(dest);
        ASSERT_TRUE(unpack(c.entries));
        // The listing shows which links were kept or dropped; the next check shows that the kept
        // ones resolve inside.
        EXPECT_EQ(tree_of(dest), c.tree);
        EXPECT_TRUE(links_stay_inside(dest));
    }
}

TEST_P(Unpack, ABrokenArchiveFailsWithTheReadersText) {
    write_text(dir / "bad.zip", "not a zip");
    write_text(dir / "bad.tar.gz", "not a tar");
    auto status = unpack_java_archive(dir / (zip() ? "bad.zip" : "bad.tar.gz"), dest);
    ASSERT_FALSE(status);
    // The two formats have different readers, hence a different text for each.
    EXPECT_EQ(status.error().text(), zip() ? "Not a zip archive" : "Unrecognized archive format");
    auto missing = unpack_java_archive(dir / (zip() ? "none.zip" : "none.tar.gz"), dest);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().text().find(zip() ? "No such file" : "Failed to open"), std::string::npos)
        << missing.error().text();
}

// The names end up in the test names, where gtest takes just letters, digits and underscores, so
// "TarGz" has no dot.
INSTANTIATE_TEST_SUITE_P(Formats, Unpack, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("Zip") : std::string("TarGz"); });

}  // namespace
}  // namespace corvanel
