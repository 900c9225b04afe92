// A regular file's bytes through a read-only mapping: a large file is looked
// at where the system already holds it, never copied into fresh memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace corvanel {

// Owns the mapping; an empty view when nothing was mapped (an empty file).
// Only for files nobody changes meanwhile (a finished game's reports): a file
// cut short under a mapping faults the reader, and one that grows is seen at
// the length it had when it was mapped.
class MappedFile {
public:
    MappedFile() = default;
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile();

    // The whole file of the open descriptor (which the caller still owns and
    // may close); nothing when it is not a regular file or cannot be mapped.
    static std::optional<MappedFile> map_regular(int fd);

    std::string_view view() const { return {static_cast<const char*>(data_), size_}; }

private:
    void release();

    void* data_ = nullptr;
    std::size_t size_ = 0;
};

}  // namespace corvanel
