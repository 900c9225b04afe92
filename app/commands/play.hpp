// The game commands: Play, the FPS benchmark, stopping a game and its log.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace corvanel {

// The last `count` lines of a file, read from its end: split at line feeds
// (one carriage return before each dropped), lossy UTF-8, a last line without
// a line feed kept. Empty when the file cannot be read.
std::vector<std::string> file_tail_lines(const std::filesystem::path& file, std::size_t count);

}  // namespace corvanel
