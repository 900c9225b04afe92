// How the build-time generators put their output in place: written whole beside
// the target, then renamed over it. A write that fails or falls short (a full
// disk) fails the generator, so the build never compiles a truncated table.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace corvanel::tools {

inline void write_generated(const std::filesystem::path& target, const std::string& text) {
    std::filesystem::path temp = target;
    temp += ".tmp";
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();  // flushes: a short write shows only here
    if (!out) {
        std::error_code ignored;
        std::filesystem::remove(temp, ignored);
        throw std::runtime_error("cannot write " + temp.string());
    }
    std::filesystem::rename(temp, target);
}

}  // namespace corvanel::tools
