#include "core/support/mapped_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text;

std::optional<MappedFile> map_path(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    EXPECT_GE(fd, 0) << path;
    auto mapped = MappedFile::map_regular(fd);
    ::close(fd);
    return mapped;
}

TEST(MappedFile, ARegularFileIsSeenWholeAfterItsDescriptorCloses) {
    TempDir dir;
    // Past a page, with a NUL inside, so the view is its length and not a C string.
    std::string bytes = std::string(5000, 'a') + std::string("\0b", 2) + "\n";
    write_text(dir / "crash-2026-12-16_00.00.00-client.txt", bytes);
    auto mapped = map_path(dir / "crash-2026-12-16_00.00.00-client.txt");
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->view(), bytes);

    MappedFile moved = std::move(*mapped);
    EXPECT_EQ(moved.view(), bytes);
    EXPECT_TRUE(mapped->view().empty());
}

TEST(MappedFile, OnlyRegularFilesMap) {
    TempDir dir;
    write_text(dir / "empty.txt", "");
    ASSERT_EQ(::mkfifo((dir / "pipe.txt").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.txt");

    auto empty = map_path(dir / "empty.txt");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->view().empty());
    // Neither waits for a writer nor maps a folder's entries.
    EXPECT_FALSE(map_path(dir / "pipe.txt"));
    EXPECT_FALSE(map_path(dir / "folder.txt"));
}

}  // namespace
}  // namespace corvanel
