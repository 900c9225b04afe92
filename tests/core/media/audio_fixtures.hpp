// Small audio files for the music tests: real headers, silent audio, and tags
// written by TagLib itself.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/support/image.hpp"

namespace corvanel::testing {

namespace fs = std::filesystem;

enum class AudioKind { wav, mp3, flac };

struct TestPicture {
    int type = 3;  // ID3v2 / FLAC picture type: 3 front cover, 4 back cover
    std::string mime;
    std::string data;
};

struct TestTags {
    std::vector<std::string> titles;  // several values where the format allows
    std::string artist;
    std::string album;
    std::vector<TestPicture> pictures;  // in this order
};

// Silence of about `ms` milliseconds: 44.1 kHz mono 16-bit WAV, a 128 kbit/s
// MPEG stream, or a FLAC header without frames.
void write_audio(const fs::path& path, AudioKind kind, std::uint32_t ms = 1000);

// The same with tags: ID3v2.4 for WAV and MPEG, a Vorbis comment and picture
// blocks for FLAC.
void write_tagged(const fs::path& path, AudioKind kind, const TestTags& tags, std::uint32_t ms = 1000);

// A picture of one colour.
RgbaImage solid_image(std::uint32_t width, std::uint32_t height, std::uint32_t rgba);
std::string png_of(const RgbaImage& image);
std::string jpeg_of(const RgbaImage& image);

}  // namespace corvanel::testing
