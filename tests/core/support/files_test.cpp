#include "core/support/files.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/temp_dir.hpp"
#include "tests/support/unprivileged.hpp"

namespace corvanel {
namespace {

using testing::open_to_everyone;
using testing::read_text;
using testing::run_unprivileged;
using testing::TempDir;
using testing::write_text;

mode_t mode_of(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(WriteFileAtomic, UsesTheDotNamePidTemporaryAndLeavesOnlyTheTarget) {
    TempDir dir;
    auto target = dir / "settings.json";
    EXPECT_EQ(replace_temp_path(target), dir / (".settings.json." + std::to_string(::getpid()) + ".part"));
    // A leftover of an interrupted write, and a link where the temporary file
    // goes, are replaced rather than written through.
    write_text(dir / "elsewhere", "keep");
    fs::create_symlink(dir / "elsewhere", replace_temp_path(target));
    ASSERT_TRUE(write_file_atomic(target, "{}"));
    write_text(replace_temp_path(target), "stale");
    ASSERT_TRUE(write_file_atomic(target, "{\"a\":1}"));
    EXPECT_EQ(read_text(target), "{\"a\":1}");
    EXPECT_EQ(read_text(dir / "elsewhere"), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

TEST(WriteFileAtomic, OptionsSetTheModeFlushAndCreateTheFolders) {
    TempDir dir;
    auto program = dir / "a" / "b" / "Corvanel.AppImage";
    ASSERT_FALSE(write_file_atomic(program, "x"));  // the folders are not made unasked
    ASSERT_TRUE(
        write_file_atomic(program, "new program", {.mode = fs::perms(0755), .fsync = true, .create_parents = true}));
    EXPECT_EQ(read_text(program), "new program");
    EXPECT_EQ(mode_of(program), 0755u);

    auto plain = dir / "plain.txt";
    mode_t mask = ::umask(022);
    ASSERT_TRUE(write_file_atomic(plain, "x"));
    ::umask(mask);
    EXPECT_EQ(mode_of(plain), 0644u);
}

TEST(WriteFileAtomic, ReportsFailuresWithVerbAndPath) {
    TempDir dir;
    fs::create_directories(dir / "folder" / "inside");
    auto onto_folder = write_file_atomic(dir / "folder", "x");
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error().outermost(), "replace " + (dir / "folder").string());
    EXPECT_FALSE(fs::exists(replace_temp_path(dir / "folder")));

    auto missing_parent = write_file_atomic(dir / "nope" / "a.json", "x");
    ASSERT_FALSE(missing_parent);
    EXPECT_EQ(missing_parent.error().text(),
              "write " + replace_temp_path(dir / "nope" / "a.json").string() + ": No such file or directory");

    EXPECT_EQ(write_file_atomic("", "x").error().text(), "no file name");
    EXPECT_EQ(write_file_atomic(dir / "..", "x").error().text(), "no file name");
}

TEST(WriteFileAtomic, ConcurrentWritersOfOneTargetEachLeaveAWholeFile) {
    TempDir dir;
    auto target = dir / "doc.json";
    const std::string a(200'000, 'a'), b(100'000, 'b');
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (int i = 0; i < 8; ++i) {
        writers.emplace_back([&, i] {
            for (int n = 0; n < 20; ++n)
                if (!write_file_atomic(target, i % 2 ? a : b)) ++failures;
        });
    }
    for (auto& t : writers) t.join();
    EXPECT_EQ(failures, 0);
    auto text = read_text(target);
    EXPECT_TRUE(text == a || text == b);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(CopyDirRecursive, CopiesFilesAndFoldersWithModesSkippingLinksAndPipes) {
    TempDir dir;
    auto src = dir / "src";
    write_text(src / "a.txt", "A");
    write_text(src / "sub" / "b.sh", "B");
    ::chmod((src / "sub" / "b.sh").c_str(), 0750);
    fs::create_symlink(src / "a.txt", src / "link");
    ASSERT_EQ(::mkfifo((src / "pipe").c_str(), 0600), 0);
    write_text(dir / "dst" / "a.txt", "old");
    write_text(dir / "dst" / "kept.txt", "K");

    ASSERT_TRUE(copy_dir_recursive(src, dir / "dst"));
    EXPECT_EQ(read_text(dir / "dst" / "a.txt"), "A");
    EXPECT_EQ(read_text(dir / "dst" / "kept.txt"), "K");
    EXPECT_EQ(read_text(dir / "dst" / "sub" / "b.sh"), "B");
    EXPECT_EQ(fs::status(dir / "dst" / "sub" / "b.sh").permissions() & fs::perms::all, fs::perms(0750));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst" / "link")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "dst" / "pipe")));
}

TEST(CopyDirRecursive, AnUnreadableFileFailsWithCopyContext) {
    TempDir dir;
    write_text(dir / "src" / "secret", "S");
    ::chmod((dir / "src" / "secret").c_str(), 0);
    open_to_everyone(dir.path(), true);
    open_to_everyone(dir / "src");
    std::string outermost = run_unprivileged([&] {
        auto copied = copy_dir_recursive(dir / "src", dir / "dst");
        return copied ? std::string("<copied>") : copied.error().outermost();
    });
    EXPECT_EQ(outermost, "copy " + (dir / "src" / "secret").string());
}

TEST(ReadFile, NamesThePath) {
    TempDir dir;
    auto missing = read_file(dir / "none");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "read " + (dir / "none").string() + ": No such file or directory");
    EXPECT_EQ(read_file(dir.path()).error().root_cause(), "Is a directory");
}

}  // namespace
}  // namespace corvanel
