/*
 * Mounts a size-limited tmpfs over a temporary folder and detaches it in the destructor, before
 * the dir_ member removes the folder itself.
 */
#include "tests/support/small_disk.hpp"

#include <sys/mount.h>

#include <string>

namespace corvanel::testing {

SmallDisk::SmallDisk(std::uint64_t bytes) {
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

}  // namespace corvanel::testing
