#include "tests/core/media/audio_fixtures.hpp"

#include <fstream>
#include <stdexcept>

#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "core/media/covers.hpp"

namespace corvanel::testing {
namespace {

void put_le(std::string& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
}

void put_be(std::string& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(char((value >> (8 * i)) & 0xff));
}

std::string wav_bytes(std::uint32_t ms) {
    std::uint32_t data = std::uint32_t(std::uint64_t(ms) * 88200 / 1000);
    std::string out = "RIFF";
    put_le(out, 36 + data, 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, 1, 2);  // PCM
    put_le(out, 1, 2);  // mono
    put_le(out, 44100, 4);
    put_le(out, 88200, 4);
    put_le(out, 2, 2);
    put_le(out, 16, 2);
    out += "data";
    put_le(out, data, 4);
    out.append(data, '\0');
    return out;
}

// MPEG-1 layer III, 128 kbit/s, 44.1 kHz: 417-byte frames of 26 ms each.
std::string mp3_bytes(std::uint32_t ms) {
    std::string out;
    std::uint32_t frames = ms / 26 + 1;
    for (std::uint32_t i = 0; i < frames; ++i) {
        out += std::string("\xFF\xFB\x90\x00", 4);
        out.append(417 - 4, '\0');
    }
    return out;
}

std::string flac_bytes(std::uint32_t ms) {
    std::string out = "fLaC";
    out.push_back(char(0x80));  // the last metadata block: STREAMINFO
    put_be(out, 34, 3);
    put_be(out, 4096, 2);
    put_be(out, 4096, 2);
    put_be(out, 0, 3);
    put_be(out, 0, 3);
    std::uint64_t samples = std::uint64_t(ms) * 44100 / 1000;
    put_be(out, (std::uint64_t(44100) << 44) | (std::uint64_t(15) << 36) | samples, 8);
    out.append(16, '\0');  // MD5
    out.append(64, '\0');
    return out;
}

TagLib::PropertyMap properties_of(const TestTags& tags) {
    TagLib::PropertyMap map;
    TagLib::StringList titles;
    for (const auto& title : tags.titles) titles.append(TagLib::String(title, TagLib::String::UTF8));
    if (!titles.isEmpty()) map.insert("TITLE", titles);
    if (!tags.artist.empty())
        map.insert("ARTIST", TagLib::StringList(TagLib::String(tags.artist, TagLib::String::UTF8)));
    if (!tags.album.empty()) map.insert("ALBUM", TagLib::StringList(TagLib::String(tags.album, TagLib::String::UTF8)));
    return map;
}

void add_id3_pictures(TagLib::ID3v2::Tag* tag, const TestTags& tags) {
    for (const auto& picture : tags.pictures) {
        auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
        frame->setType(TagLib::ID3v2::AttachedPictureFrame::Type(picture.type));
        frame->setMimeType(picture.mime);
        frame->setPicture(TagLib::ByteVector(picture.data.data(), unsigned(picture.data.size())));
        tag->addFrame(frame);
    }
}

void check(bool saved, const fs::path& path) {
    if (!saved) throw std::runtime_error("TagLib could not tag " + path.string());
}

}  // namespace

void write_audio(const fs::path& path, AudioKind kind, std::uint32_t ms) {
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    switch (kind) {
        case AudioKind::wav:
            out << wav_bytes(ms);
            break;
        case AudioKind::mp3:
            out << mp3_bytes(ms);
            break;
        case AudioKind::flac:
            out << flac_bytes(ms);
            break;
    }
}

void write_tagged(const fs::path& path, AudioKind kind, const TestTags& tags, std::uint32_t ms) {
    write_audio(path, kind, ms);
    switch (kind) {
        case AudioKind::wav: {
            TagLib::RIFF::WAV::File file(path.c_str());
            file.ID3v2Tag()->setProperties(properties_of(tags));
            add_id3_pictures(file.ID3v2Tag(), tags);
            check(file.save(TagLib::RIFF::WAV::File::ID3v2), path);
            break;
        }
        case AudioKind::mp3: {
            TagLib::MPEG::File file(path.c_str());
            file.ID3v2Tag(true)->setProperties(properties_of(tags));
            add_id3_pictures(file.ID3v2Tag(), tags);
            check(file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers), path);
            break;
        }
        case AudioKind::flac: {
            TagLib::FLAC::File file(path.c_str());
            file.xiphComment(true)->setProperties(properties_of(tags));
            for (const auto& picture : tags.pictures) {
                auto* block = new TagLib::FLAC::Picture;
                block->setType(TagLib::FLAC::Picture::Type(picture.type));
                block->setMimeType(picture.mime);
                block->setData(TagLib::ByteVector(picture.data.data(), unsigned(picture.data.size())));
                file.addPicture(block);
            }
            check(file.save(), path);
            break;
        }
    }
}

RgbaImage solid_image(std::uint32_t width, std::uint32_t height, std::uint32_t rgba) {
    RgbaImage image{width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4)};
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        for (int c = 0; c < 4; ++c) image.pixels[i + std::size_t(c)] = std::uint8_t(rgba >> (24 - 8 * c));
    return image;
}

std::string png_of(const RgbaImage& image) { return encode_png(image).value(); }

std::string jpeg_of(const RgbaImage& image) { return encode_jpeg(image, 90).value(); }

}  // namespace corvanel::testing
