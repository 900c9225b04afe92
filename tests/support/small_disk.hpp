// A small drive for tests of a full disk: a tmpfs of a few KiB mounted on a
// temporary folder, unmounted at the end of the test. Mounting needs root;
// where it is refused, `mounted()` is false and the test skips.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tests/support/temp_dir.hpp"

namespace corvanel::testing {

class SmallDisk {
public:
    explicit SmallDisk(std::uint64_t bytes = 64 * 1024);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const fs::path& path() const { return dir_.path(); }
    fs::path operator/(const fs::path& rest) const { return dir_.path() / rest; }

private:
    TempDir dir_;
    bool mounted_ = false;
};

}  // namespace corvanel::testing
