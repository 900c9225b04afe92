// The asset origin: local files the page may load, limited to the folders the
// back end opened. Requests name an absolute path, percent-encoded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// The local path an asset-origin address names ("asset://localhost/%2Fhome%2Fa.png"),
// query and fragment dropped.
Result<fs::path> asset_url_path(std::string_view url);

// What an opened folder serves: every file, or only what the music player
// plays (audio and cover pictures), for a music folder that may be the home
// folder or lie above it.
enum class AssetKinds { any, music };

class AssetScope {
public:
    // Opens `dir` and everything below it, files of `kinds`. The folder need
    // not exist yet.
    void allow_dir(const fs::path& dir, AssetKinds kinds = AssetKinds::any);
    // Keeps `dir` closed whatever folder above it is open: a file below it is
    // served only through an open folder that lies below it too.
    void withhold_dir(const fs::path& dir);

    // The canonical path of an allowed regular file, or why it is refused.
    // Links and ".." are resolved before the folders are compared, and a
    // music folder's kinds are judged by the real file's name.
    Result<fs::path> resolve(const fs::path& requested) const;

private:
    struct Opened {
        fs::path dir;
        AssetKinds kinds = AssetKinds::any;
    };
    mutable std::mutex lock_;
    std::vector<Opened> dirs_;
    std::vector<fs::path> withheld_;
};

// One byte range of a file of `size` bytes, from an HTTP Range header value.
struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
    std::uint64_t length() const { return last - first + 1; }
};

enum class RangeOutcome { whole, partial, unsatisfiable };

struct RangeRequest {
    RangeOutcome outcome = RangeOutcome::whole;
    ByteRange range;
};

// "bytes=a-b", "bytes=a-", "bytes=-n". A header that is missing, malformed or
// lists several ranges gets the whole file; a range past the end is unsatisfiable.
RangeRequest parse_range(std::optional<std::string_view> header, std::uint64_t size);

// Content type by file extension; unknown types are plain bytes.
std::string asset_content_type(const fs::path& path);

}  // namespace corvanel
