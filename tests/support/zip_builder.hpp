// Small ZIP archives for tests: entries in the order given, a name ending in
// "/" stored as a folder entry, names stored byte for byte.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace corvanel::testing {

using ZipEntries = std::vector<std::pair<std::string, std::string>>;  // name, content

void write_zip(const std::filesystem::path& path, const ZipEntries& entries);

}  // namespace corvanel::testing
