#include "core/support/mapped_file.hpp"

#include <sys/mman.h>
#include <sys/stat.h>

#include <utility>

namespace corvanel {

MappedFile::MappedFile(MappedFile&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

MappedFile::~MappedFile() { release(); }

void MappedFile::release() {
    if (data_) ::munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
}

std::optional<MappedFile> MappedFile::map_regular(int fd) {
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    MappedFile file;
    if (info.st_size <= 0) return file;
    auto size = static_cast<std::size_t>(info.st_size);
    // Populated at once: one call maps the cached pages instead of a fault per page.
    void* data = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) return std::nullopt;
    ::madvise(data, size, MADV_SEQUENTIAL);
    file.data_ = data;
    file.size_ = size;
    return file;
}

}  // namespace corvanel
