// Byte ranges of local files as streams for the asset origin. The file is
// opened and positioned when the stream is made; its bytes are read only as the
// stream is read, which WebKit does off the main loop.
#pragma once

#include <gio/gio.h>

#include <filesystem>

#include "core/support/error.hpp"
#include "shell/asset_scope.hpp"

namespace corvanel {

// A new stream that yields the bytes `range` names and then ends (earlier when
// the file has shrunk meanwhile). The caller owns the reference.
Result<GInputStream*> open_file_range(const std::filesystem::path& path, ByteRange range);

}  // namespace corvanel
