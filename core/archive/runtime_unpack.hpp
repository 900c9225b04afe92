// Unpacking Java runtime archives into a folder, keeping their modes and
// links, without ever writing outside it: entry
// paths are taken apart and refused when absolute or holding "..", folders
// are made one by one and never entered through a link, an existing link at a
// file's place is unlinked rather than followed, and links are written only
// when they point inside. Refused entries are left out; the rest is unpacked.
#pragma once

#include <filesystem>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// A ZIP archive (libzip). Unix permission bits are kept, masked to 0777.
// Errors: the reader's text, or "write <path>: <why>".
Status unpack_runtime_zip(const fs::path& archive, const fs::path& dest);

// A gzip-compressed tar stream (libarchive), the same rules.
Status unpack_tar_gz(const fs::path& archive, const fs::path& dest);

}  // namespace corvanel
