// The start of a PNG file as the skins library reads it: the signature and an
// IHDR chunk head with the size, padded to any length with zero bytes.
#pragma once

#include <cstdint>
#include <string>

namespace corvanel::testing {

inline std::string png_header(std::uint32_t width, std::uint32_t height, std::size_t length = 24) {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR", 16);
    for (std::uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((value >> shift) & 0xff));
    if (length > bytes.size()) bytes.resize(length, '\0');
    return bytes;
}

}  // namespace corvanel::testing
