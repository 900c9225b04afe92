/*
 * Checks that copying an instance reports a folder it could not list, and that a copied instance
 * stays out of the list until it has a record of its own. One test plants a folder too deep to
 * open by path inside a source and runs three copy functions over it, each into its own
 * destination. The other copies an instance inside a data folder and compares what scan_instances
 * finds after a plain copy and after a full duplication.
 */
#include "core/instances/ops.hpp"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "core/instances/list.hpp"
#include "core/instances/synced.hpp"
#include "core/support/files.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

// A folder whose path is longer than the system takes, below folders that
// still list: opening it fails for root too ("File name too long"). Made and
// removed through file descriptors, as no path reaches it.
class UnlistableFolder {
public:
    explicit UnlistableFolder(const fs::path& parent) {
        fs::create_directories(parent);
        fds_.push_back(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        // Each round adds 201 characters, the separator and the step. From a parent of 300 the
        // loop stops at 3918 (PATH_MAX being 4096), so last_ gets 178 characters and the whole
        // path has 3918 + 1 + 178 = 4097. For a parent shorter than PATH_MAX, last_ stays between
        // 1 and 201 characters, within the 255 that a single name may have.
        std::size_t length = parent.native().size();
        const std::string step(200, 'd');
        while (length + 1 + step.size() < PATH_MAX) {
            descend(step);
            length += 1 + step.size();
        }
        last_ = std::string(PATH_MAX - length, 'u');  // one past the limit
        EXPECT_EQ(::mkdirat(fds_.back(), last_.c_str(), 0755), 0);
        int inside = ::openat(fds_.back(), last_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int file = ::openat(inside, "level.dat", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ::close(file);
        ::close(inside);
    }
    ~UnlistableFolder() {
        int inside = ::openat(fds_.back(), last_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::unlinkat(inside, "level.dat", 0);
        ::close(inside);
        ::unlinkat(fds_.back(), last_.c_str(), AT_REMOVEDIR);
        // fds_[i] is the folder names_[i - 1] inside fds_[i - 1]. The walk goes deepest first
        // because a folder must be empty to be removed, and it stops before index 0: the parent is
        // closed but left in place.
        for (std::size_t i = fds_.size() - 1; i > 0; --i) {
            ::close(fds_[i]);
            ::unlinkat(fds_[i - 1], names_[i - 1].c_str(), AT_REMOVEDIR);
        }
        ::close(fds_[0]);
    }
    // A copy would close the same descriptors a second time.
    UnlistableFolder(const UnlistableFolder&) = delete;
    UnlistableFolder& operator=(const UnlistableFolder&) = delete;

private:
    void descend(const std::string& name) {
        EXPECT_EQ(::mkdirat(fds_.back(), name.c_str(), 0755), 0);
        names_.push_back(name);
        fds_.push_back(::openat(fds_.back(), name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    }
    std::vector<int> fds_;
    std::vector<std::string> names_;
    std::string last_;
};

TEST(InstanceCopies, AFolderThatCannotBeListedFailsTheCopy) {
    TempDir dir;
    TempDir short_dir;
    // The source lies deeper than the copy, so the copy's folders can still be
    // made where the source's cannot be listed.
    fs::path source = dir / std::string(220, 's');
    write_text(source / "options.txt", "fov:1\n");
    // Declared after the two temp dirs, so it is destroyed before them, while its parent folders
    // still exist.
    UnlistableFolder saves(source / "saves");
    struct Case {
        const char* name;
        std::function<Status(const fs::path&, const fs::path&)> copy;
    };
    const Case cases[] = {
        {"copy_dir_recursive", copy_dir_recursive},
        {"copy_instance", copy_instance},
        {"the synced folder merge", copy_synced_item},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path destination = short_dir / c.name;
        auto copied = c.copy(source, destination);
        ASSERT_FALSE(copied) << "a half-read folder reported as copied";
        EXPECT_EQ(copied.error().text(), "File name too long");
    }
}

TEST(InstanceCopies, TheCopyHoldsNoRecordUntilItsOwnIsWritten) {
    TempDir data;
    fs::path source = instance_dir(data.path(), "survival");
    InstanceMeta meta;
    meta.id = "survival";
    meta.name = "Survival";
    fs::create_directories(source);
    ASSERT_TRUE(save_instance_meta(source, meta));
    write_text(source / "options.txt", "fov:1\n");
    write_text(source / "saves" / "w" / "corvanel.json", "kept below the top level");

    // A record copied with the rest would list as a second "survival" until
    // the copy's own replaced it.
    fs::path copy = instance_dir(data.path(), "survival-copy");
    ASSERT_TRUE(copy_instance(source, copy));
    EXPECT_FALSE(fs::exists(copy / "corvanel.json"));
    EXPECT_EQ(read_text(copy / "options.txt"), "fov:1\n");
    EXPECT_EQ(read_text(copy / "saves" / "w" / "corvanel.json"), "kept below the top level");
    // The copied folder is there but holds no record, so the source is the one instance listed.
    EXPECT_EQ(scan_instances(data.path()).size(), 1u);

    InstanceMetaLocks locks;
    auto id = duplicate_instance_folder(locks, data.path(), "survival");
    ASSERT_TRUE(id) << id.error().text();
    std::vector<std::string> ids;
    for (const auto& listed : scan_instances(data.path())) ids.push_back(listed.id);
    std::sort(ids.begin(), ids.end());
    // The bare folder from the first copy still does not list. The comparison also needs the new
    // id to sort behind "survival".
    EXPECT_EQ(ids, (std::vector<std::string>{"survival", *id}));
}

}  // namespace
}  // namespace corvanel
