// The game jar both Studio benchmarks read: every texture a style slot names,
// the sword the previews hold, then filler pictures up to 4,000 entries, as a
// game jar has.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace corvanel::bench {

// A 16×16 picture whose colours follow `seed`, as PNG.
std::string texture_png(std::uint32_t seed);

// Writes the jar at `path`; the result is the textures the Studio reads from it.
std::vector<std::string> write_studio_jar(const std::filesystem::path& path);

}  // namespace corvanel::bench
