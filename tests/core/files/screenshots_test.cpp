/*
 * Checks the screenshot list gathered from the instances, the turning of one image into a data
 * URL, and the choice of a folder to open. The list reports entries as they lie in the folder, a
 * broken link included. The data URL needs the bytes, so its type is settled by name before the
 * file is touched, and its size is bounded. The folder choice only joins paths and falls back to
 * the base.
 */
#include "core/files/screenshots.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/instances/list.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

void set_mtime(const fs::path& path, time_t seconds) {
    // Without AT_SYMLINK_NOFOLLOW this would fail for y.png, whose target does not exist.
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Takes folder and id separately, because a shot must carry the id stored in the record, not the
// folder name.
fs::path add_instance(const fs::path& data, const std::string& folder, const std::string& id) {
    InstanceMeta meta;
    meta.id = id;
    meta.name = "Name of " + id;
    meta.minecraft = "1.21.4";
    meta.fabric_loader = "0.16.9";
    meta.preset = "blank";
    fs::path dir = data / "instances" / folder;
    fs::create_directories(dir / "screenshots");
    EXPECT_TRUE(save_instance_meta(dir, meta));
    return dir / "screenshots";
}

TEST(Screenshots, EveryInstanceNewestFirst) {
    TempDir data;
    EXPECT_TRUE(list_screenshots(data.path()).empty());
    fs::path one = add_instance(data.path(), "one", "one");
    fs::path two = add_instance(data.path(), "folder-name", "stored-id");
    fs::create_directories(data / "instances" / "no-meta" / "screenshots");
    write_text(data / "instances" / "no-meta" / "screenshots" / "x.png", "");
    for (std::string name : {"Shot.PNG", "b.JPEG", "c.webp", "d.gif", "e.png.txt"}) write_text(one / name, "12");
    fs::create_directories(one / "x.png");
    fs::create_symlink("/nowhere", two / "y.png");
    write_text(two / "old.jpg", "1");
    set_mtime(one / "Shot.PNG", 3000);
    set_mtime(one / "b.JPEG", 2000);
    set_mtime(one / "x.png", 2000);
    set_mtime(two / "y.png", 5000);
    set_mtime(two / "old.jpg", -10);

    auto shots = list_screenshots(data.path());
    std::vector<std::string> order;
    for (const auto& s : shots) order.push_back(s.instance_id + "/" + s.file);
    // The five are y.png, Shot.PNG, b.JPEG, x.png and old.jpg. The folder named x.png counts,
    // while c.webp and d.gif do not: with their current time they would have come before y.png.
    // b.JPEG and x.png share the time 2000, so places 2 and 3 are not checked.
    ASSERT_EQ(shots.size(), 5u);
    EXPECT_EQ(order[0], "stored-id/y.png");
    EXPECT_EQ(order[1], "one/Shot.PNG");
    EXPECT_EQ(order[4], "stored-id/old.jpg");
    // The size is that of the link itself: the 8 characters of its target path.
    EXPECT_EQ(shots[0].size, std::string("/nowhere").size());
    EXPECT_EQ(shots[0].instance_name, "Name of stored-id");
    EXPECT_EQ(shots[0].path, (two / "y.png").string());
    // A time before 1970 reads 0 and sorts last.
    EXPECT_EQ(shots[4].modified_ms, 0u);
    EXPECT_EQ(to_json_value(shots[1])->dump(),
              R"({"instance_id":"one","instance_name":"Name of one","file":"Shot.PNG",)"
              R"("path":")" +
                  (one / "Shot.PNG").string() + R"(","modified_ms":3000000,"size":2})");
}

TEST(ImageDataUrl, TypeByNameAndBoundedSize) {
    TempDir dir;
    write_text(dir / "Photo.JPG", "abc");
    write_text(dir / "skin.PNG", "");
    write_text(dir / "pack.tar.png", "not really a png");
    // The three bytes of "abc" become the four base64 characters YWJj; the ending is matched
    // whatever its case.
    EXPECT_EQ(*image_data_url((dir / "Photo.JPG").string()), "data:image/jpeg;base64,YWJj");
    EXPECT_EQ(*image_data_url((dir / "skin.PNG").string()), "data:image/png;base64,");
    // Only the last ending decides, and the content is not inspected.
    EXPECT_TRUE(image_data_url((dir / "pack.tar.png").string())->starts_with("data:image/png;base64,"));
    // photo. and notes.txt do not exist, yet the answer is about the type, so the name is judged
    // before the disk. A leading dot alone makes no ending, as in ".png".
    for (std::string name : {".png", "photo.", "notes.txt", "noext", "..", ""}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(image_data_url((dir / name).string()).error().text(), "Use a PNG, GIF, JPG or WebP image.");
    }
    EXPECT_EQ(image_data_url((dir / "missing.webp").string()).error().text(), "No such file or directory");

    // Sparse files: exactly 8 MiB passes, one byte more does not.
    for (auto [name, size, ok] : {std::tuple{"fits.gif", 8388608, true}, std::tuple{"big.gif", 8388609, false}}) {
        int fd = ::open((dir / name).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        // ftruncate sets the length without writing data, so a file of 8 * 1024 * 1024 = 8388608
        // bytes is made at once.
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ::close(fd);
        auto url = image_data_url((dir / name).string());
        EXPECT_EQ(bool(url), ok) << name;
        if (!ok) {
            EXPECT_EQ(url.error().text(), "That image is larger than 8 MB.");
        }
    }
    // A pipe is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0644), 0);
    EXPECT_FALSE(image_data_url((dir / "pipe.png").string()));
    fs::create_directories(dir / "folder.png");
    EXPECT_EQ(image_data_url((dir / "folder.png").string()).error().text(), "Is a directory");
}

TEST(OpenFolder, SixSubFoldersElseTheBase) {
    fs::path base = "/base";
    for (std::string sub : {"mods", "logs", "saves", "shaderpacks", "screenshots", "resourcepacks"})
        EXPECT_EQ(open_folder_target(base, sub), base / sub);
    // A name in another case or with more path around it gives the base, so "../x" cannot lead out
    // of it.
    for (std::string sub : {"config", "crash-reports", "Logs", "../x", "logs/x", ""})
        EXPECT_EQ(open_folder_target(base, sub), base) << sub;
    EXPECT_EQ(open_folder_target(base, std::nullopt), base);
}

}  // namespace
}  // namespace corvanel
