// The end of a text file, read backwards from its end so a long log costs only
// the lines asked for.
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
