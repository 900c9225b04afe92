// Reading ZIP archives (packs, exports, jars) without unpacking them: the list
// of entry names and small entries as text, each read bounded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/error.hpp"

struct zip;
struct zip_file;

namespace corvanel {

namespace fs = std::filesystem;

// Description and marker files are small; a larger one counts as unreadable.
inline constexpr std::uint64_t zip_text_limit = 16u << 20;

class ZipArchive {
public:
    ZipArchive() = default;
    explicit ZipArchive(::zip* archive) : archive_(archive) {}
    // An archive read from `bytes`, which it keeps alive while open.
    ZipArchive(::zip* archive, std::unique_ptr<const std::string> bytes)
        : bytes_(std::move(bytes)), archive_(archive) {}
    ZipArchive(ZipArchive&&) noexcept = default;
    // The old archive closes before the bytes it read from go.
    ZipArchive& operator=(ZipArchive&& other) noexcept {
        archive_ = std::move(other.archive_);
        bytes_ = std::move(other.bytes_);
        return *this;
    }

    ::zip* get() const { return archive_.get(); }

    // This archive, now keeping alive the `bytes` it reads from.
    ZipArchive keeping(std::unique_ptr<const std::string> bytes) && {
        ZipArchive kept(std::move(*this));
        kept.bytes_ = std::move(bytes);
        return kept;
    }

    // Every entry's name as stored (raw bytes, no code page conversion), in
    // the archive's order.
    std::vector<std::string> raw_entry_names() const;

private:
    struct Closer {
        void operator()(::zip* archive) const;
    };
    // Declared first so that it outlives the archive that reads from it.
    std::unique_ptr<const std::string> bytes_;
    std::unique_ptr<::zip, Closer> archive_;
};

// Opens the file, then reads it as an archive: "open the file" over the system's
// error, or `not_an_archive` over the archive reader's.
Result<ZipArchive> open_zip_file(const fs::path& path, std::string_view not_an_archive);
// The same with the context of a failed open given too.
Result<ZipArchive> open_zip_file(const fs::path& path, std::string_view cannot_open, std::string_view not_an_archive);

// Reads an archive held in memory (a jar nested in another); `not_an_archive`
// over the archive reader's error.
Result<ZipArchive> open_zip_bytes(std::string bytes, std::string_view not_an_archive);
// The same without a copy: `bytes` must outlive the archive.
Result<ZipArchive> open_zip_view(std::string_view bytes, std::string_view not_an_archive);

// Studio textures and other entries read whole are at most this large.
inline constexpr std::uint64_t zip_entry_limit = 8u << 20;

// The rest of an opened entry, whole: the archive reader's error when it cannot
// be read, or when it inflates past `limit` whatever its header claims.
Result<std::string> read_open_zip_entry(::zip_file* entry, std::uint64_t limit = zip_entry_limit);

// The entry whose stored name is exactly `name`, whole; nothing when it is
// missing, unreadable or larger than `limit`. The limit holds for the bytes
// actually inflated, whatever the entry's header claims.
std::optional<std::string> read_zip_entry(const ZipArchive& archive, const std::string& name,
                                          std::uint64_t limit = zip_entry_limit);

// The entry of exactly that name, whole, as UTF-8 text; nothing when it is
// missing, unreadable, larger than `limit` or not UTF-8.
std::optional<std::string> read_zip_text(const ZipArchive& archive, const std::string& name,
                                         std::uint64_t limit = zip_text_limit);

}  // namespace corvanel
