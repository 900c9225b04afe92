// Reading ZIP archives (packs, exports, jars, modpacks) without unpacking them:
// the entries with their declared sizes and kinds, streams over single entries,
// and whole entries read within a limit. Every failure keeps its cause.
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
// Studio textures and other entries read whole are at most this large.
inline constexpr std::uint64_t zip_entry_limit = 8u << 20;

// How entry names are compared and handed out: as stored (raw bytes), or
// converted to UTF-8 the way the archive reader guesses their code page.
enum class ZipNames { raw, guessed };

enum class ZipEntryKind { file, folder, link };

struct ZipEntry {
    std::string name;                        // as stored
    std::uint64_t size = 0;                  // as the archive declares it; 0 when it declares none
    std::uint32_t mode = 0;                  // the Unix mode of an entry made on Unix, else 0
    ZipEntryKind kind = ZipEntryKind::file;  // a folder ends in "/" or has a folder mode
};

// One entry being inflated.
class ZipEntryStream {
public:
    ZipEntryStream(ZipEntryStream&&) noexcept = default;
    ZipEntryStream& operator=(ZipEntryStream&&) noexcept = default;

    // Up to `size` more bytes into `out`, 0 at the end; the reader's text when
    // the entry is corrupt (its checksum is verified on reaching the end).
    Result<std::size_t> read(char* out, std::size_t size);
    // The rest of the entry, whole: the reader's text when it is corrupt,
    // "larger than <limit> bytes" when it inflates past `limit` whatever its
    // header claims.
    Result<std::string> read_all(std::uint64_t limit = zip_entry_limit);

private:
    friend class ZipArchive;
    struct Closer {
        void operator()(::zip_file* file) const;
    };
    explicit ZipEntryStream(::zip_file* file) : file_(file) {}
    std::unique_ptr<::zip_file, Closer> file_;
};

class ZipArchive {
public:
    ZipArchive() = default;
    ZipArchive(ZipArchive&&) noexcept = default;
    // The old archive closes before the bytes it read from go.
    ZipArchive& operator=(ZipArchive&& other) noexcept {
        archive_ = std::move(other.archive_);
        bytes_ = std::move(other.bytes_);
        return *this;
    }

    std::size_t entry_count() const;
    // The entry at `index` (below entry_count()); the reader's text when the
    // archive cannot describe it.
    Result<ZipEntry> entry(std::size_t index, ZipNames names = ZipNames::raw) const;
    // Every entry's name, in the archive's order.
    std::vector<std::string> entry_names(ZipNames names = ZipNames::raw) const;
    std::vector<std::string> raw_entry_names() const { return entry_names(ZipNames::raw); }

    // The index of the entry whose name is exactly `name`.
    std::optional<std::size_t> find(const std::string& name, ZipNames names = ZipNames::raw) const;
    bool contains(const std::string& name, ZipNames names = ZipNames::raw) const {
        return find(name, names).has_value();
    }

    // A stream over the entry at `index`; the reader's text when it cannot be opened.
    Result<ZipEntryStream> open(std::size_t index) const;

    // The entry whose stored name is exactly `name`, whole, or why not under
    // "read <name>": "no such entry" (kind not_found), "larger than <limit>
    // bytes" (by its declared size or by what it inflates to), or the reader's
    // text for an entry that is corrupt.
    Result<std::string> read(const std::string& name, std::uint64_t limit = zip_entry_limit) const;
    // The same for the entry at `index`, without the context.
    Result<std::string> read(std::size_t index, std::uint64_t limit = zip_entry_limit) const;

private:
    friend Result<ZipArchive> open_zip_fd(int fd);
    friend Result<ZipArchive> open_zip_path(const fs::path& path);
    friend Result<ZipArchive> open_zip_view(std::string_view bytes, std::string_view not_an_archive);
    friend Result<ZipArchive> open_zip_bytes(std::string bytes, std::string_view not_an_archive);
    struct Closer {
        void operator()(::zip* archive) const;
    };
    explicit ZipArchive(::zip* archive) : archive_(archive) {}
    // Declared first so that it outlives the archive that reads from it.
    std::unique_ptr<const std::string> bytes_;
    std::unique_ptr<::zip, Closer> archive_;
};

// Reads the open file `fd` as an archive, which then owns it (closed on
// failure too); the archive reader's text when it is no archive.
Result<ZipArchive> open_zip_fd(int fd);

// The archive reader opens the file itself; its text for either failure.
Result<ZipArchive> open_zip_path(const fs::path& path);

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

// The entry of exactly that name, whole; nothing whenever `read` fails.
std::optional<std::string> read_zip_entry(const ZipArchive& archive, const std::string& name,
                                          std::uint64_t limit = zip_entry_limit);

// The entry of exactly that name, whole, as UTF-8 text; nothing when it is
// missing, unreadable, larger than `limit` or not UTF-8.
std::optional<std::string> read_zip_text(const ZipArchive& archive, const std::string& name,
                                         std::uint64_t limit = zip_text_limit);

}  // namespace corvanel
