/*
 * Reads track details and cover pictures out of audio files with TagLib. Both entry points open
 * the file through open_audio(), let main_tag() choose the one tag that counts, and copy what they
 * need into plain strings. Text goes through the tag's property map, while first_picture() looks
 * into each tag type's own picture storage. The tag pointers belong to the opened file, so they
 * are good only while its AudioFile lives; the returned strings do not depend on it.
 */
#include "core/media/tags.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/asffile.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

// One opened file; the reference goes before the stream it reads from.
struct AudioFile {
    std::unique_ptr<TagLib::FileStream> stream;
    // FileRef does not own a stream it is given. Members are destroyed in reverse order, so this
    // one has to stay declared after the stream.
    std::unique_ptr<TagLib::FileRef> ref;
};

std::optional<AudioFile> open_audio(const fs::path& path, bool read_properties) {
    auto fd = open_regular_file(path);
    if (!fd) return std::nullopt;
    // Opened read-only, as the second argument says. Until release() below, fd still owns the
    // descriptor and closes it when the stream fails to open.
    auto stream = std::make_unique<TagLib::FileStream>(fd->get(), true);
    if (!stream->isOpen()) return std::nullopt;
    fd->release();  // the stream takes the descriptor over only once it is open
    // The stream has no name, so the type is recognised from the content alone.
    auto ref = std::make_unique<TagLib::FileRef>(stream.get(), read_properties, TagLib::AudioProperties::Average);
    if (ref->isNull() || !ref->file()->isValid()) return std::nullopt;
    return AudioFile{std::move(stream), std::move(ref)};
}

// The tag a file's format treats as its own, else the first one it carries.
struct MainTag {
    TagLib::Tag* tag = nullptr;
    TagLib::FLAC::File* flac = nullptr;  // FLAC keeps its pictures beside the comment
};

// Candidates stand in order of preference. The flag is tested as well as the pointer, because a
// file object can hand out an empty tag for one the file does not carry. An MPEG file with only
// ID3v1 fails the first pair and returns the second.
TagLib::Tag* first_of(std::initializer_list<std::pair<bool, TagLib::Tag*>> candidates) {
    for (auto [present, tag] : candidates)
        if (present && tag) return tag;
    return nullptr;
}

// The result points into `file` and must not outlive it. A known format that carries none of its
// tags gives a null tag, which callers have to check.
MainTag main_tag(TagLib::File* file) {
    using namespace TagLib;
    if (auto* f = dynamic_cast<MPEG::File*>(file))
        return {first_of(
            {{f->hasID3v2Tag(), f->ID3v2Tag()}, {f->hasID3v1Tag(), f->ID3v1Tag()}, {f->hasAPETag(), f->APETag()}})};
    if (auto* f = dynamic_cast<FLAC::File*>(file))
        return {first_of({{f->hasXiphComment(), f->xiphComment()},
                          {f->hasID3v2Tag(), f->ID3v2Tag()},
                          {f->hasID3v1Tag(), f->ID3v1Tag()}}),
                f};
    if (auto* f = dynamic_cast<RIFF::WAV::File*>(file))
        return {first_of({{f->hasID3v2Tag(), f->ID3v2Tag()}, {f->hasInfoTag(), f->InfoTag()}})};
    if (auto* f = dynamic_cast<RIFF::AIFF::File*>(file)) return {first_of({{f->hasID3v2Tag(), f->tag()}})};
    if (auto* f = dynamic_cast<MP4::File*>(file)) return {first_of({{f->hasMP4Tag(), f->tag()}})};
    // Not the FLAC::File handled above but a class of its own, so `flac` stays null and pictures
    // come from the comment alone.
    if (auto* f = dynamic_cast<Ogg::FLAC::File*>(file)) return {first_of({{f->hasXiphComment(), f->tag()}})};
    if (auto* f = dynamic_cast<APE::File*>(file))
        return {first_of({{f->hasAPETag(), f->APETag()}, {f->hasID3v1Tag(), f->ID3v1Tag()}})};
    if (auto* f = dynamic_cast<MPC::File*>(file))
        return {first_of({{f->hasAPETag(), f->APETag()}, {f->hasID3v1Tag(), f->ID3v1Tag()}})};
    if (auto* f = dynamic_cast<WavPack::File*>(file))
        return {first_of({{f->hasAPETag(), f->APETag()}, {f->hasID3v1Tag(), f->ID3v1Tag()}})};
    if (auto* f = dynamic_cast<TrueAudio::File*>(file))
        return {first_of({{f->hasID3v2Tag(), f->ID3v2Tag()}, {f->hasID3v1Tag(), f->ID3v1Tag()}})};
    // Vorbis, Opus, Speex, ASF and the tracker formats have one tag each.
    return {file->tag()};
}

// Tag::properties() is not virtual in TagLib 1.13: the base would join the
// values of a key, so each tag type is asked itself.
TagLib::PropertyMap properties_of(TagLib::Tag* tag) {
    using namespace TagLib;
    if (auto* t = dynamic_cast<ID3v2::Tag*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<Ogg::XiphComment*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<MP4::Tag*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<APE::Tag*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<ASF::Tag*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<RIFF::Info::Tag*>(tag)) return t->properties();
    if (auto* t = dynamic_cast<ID3v1::Tag*>(tag)) return t->properties();
    return tag->properties();
}

// to8Bit(true) asks for UTF-8 rather than Latin-1; the outer call then makes sure that the result
// is valid.
std::string utf8_of(const TagLib::String& text) { return to_valid_utf8(text.to8Bit(true)); }

// The first value only: a joined title ("A B" of two values) is no title the
// player gave.
std::string first_value(const TagLib::PropertyMap& properties, const char* key) {
    auto it = properties.find(key);
    // A key may be present with an empty list, on which front() would be undefined; both cases
    // give an empty string. With the values "A" and "B" the result is "A".
    if (it == properties.end() || it->second.isEmpty()) return {};
    return std::string(trim_unicode(utf8_of(it->second.front())));
}

// The size is passed along because picture data contains NUL bytes, at which a plain C string
// would end.
std::string bytes_of(const TagLib::ByteVector& data) { return std::string(data.data(), data.size()); }

// The MIME type as the tag states it, with the five common types spelt one way.
std::string picture_mime(const TagLib::String& stated) {
    // Lower case serves the comparison: "IMAGE/PNG" comes back as "image/png", and "image/jpg" as
    // "image/jpeg". An empty type counts as JPEG.
    std::string mime = to_lower_ascii(utf8_of(stated));
    if (mime.empty()) return "image/jpeg";
    if (mime == "image/jpg") return "image/jpeg";
    for (const char* known : {"image/png", "image/jpeg", "image/tiff", "image/bmp", "image/gif"})
        if (mime == known) return mime;
    // An unlisted type keeps the tag's own spelling, so "Image/WebP" is returned with its
    // capitals.
    return utf8_of(stated);
}

// Pictures without a stated type (APE) are named from their first bytes.
std::string sniffed_mime(std::string_view data) {
    // Data shorter than a signature simply does not match it, so empty data ends at the JPEG
    // fallback like anything else unrecognised.
    if (data.starts_with("\x89PNG")) return "image/png";
    if (data.starts_with("GIF8")) return "image/gif";
    if (data.starts_with("BM")) return "image/bmp";
    if (data.starts_with("II*") || data.starts_with("MM\0*")) return "image/tiff";
    return "image/jpeg";
}

// The type of the main tag picks one branch, and there is no falling back to another tag of the
// same file. The bytes are copied, so the picture outlives the file.
std::optional<CoverArt> first_picture(const MainTag& main) {
    using namespace TagLib;
    if (auto* id3 = dynamic_cast<ID3v2::Tag*>(main.tag)) {
        // The cast is checked because a frame filed under this id need not have been parsed as a
        // picture; such frames are passed over.
        for (ID3v2::Frame* frame : id3->frameList("APIC"))
            if (auto* picture = dynamic_cast<ID3v2::AttachedPictureFrame*>(frame))
                return CoverArt{picture_mime(picture->mimeType()), bytes_of(picture->picture())};
        return std::nullopt;
    }
    if (auto* xiph = dynamic_cast<Ogg::XiphComment*>(main.tag)) {
        // A FLAC file's own picture blocks come before pictures embedded in the comment, and the
        // comment's are reached only when that list is empty.
        if (main.flac)
            for (FLAC::Picture* picture : main.flac->pictureList())
                return CoverArt{picture_mime(picture->mimeType()), bytes_of(picture->data())};
        for (FLAC::Picture* picture : xiph->pictureList())
            return CoverArt{picture_mime(picture->mimeType()), bytes_of(picture->data())};
        return std::nullopt;
    }
    if (auto* mp4 = dynamic_cast<MP4::Tag*>(main.tag)) {
        if (!mp4->contains("covr")) return std::nullopt;
        for (const MP4::CoverArt& art : mp4->item("covr").toCoverArtList()) {
            // MP4 marks the format with a number instead of a MIME string. Formats not named here
            // are reported as JPEG.
            const char* mime = art.format() == MP4::CoverArt::PNG   ? "image/png"
                               : art.format() == MP4::CoverArt::GIF ? "image/gif"
                               : art.format() == MP4::CoverArt::BMP ? "image/bmp"
                                                                    : "image/jpeg";
            return CoverArt{mime, bytes_of(art.data())};
        }
        return std::nullopt;
    }
    if (auto* ape = dynamic_cast<APE::Tag*>(main.tag)) {
        // The map is sorted by key, so "COVER ART (BACK)" is met before "COVER ART (FRONT)". Text
        // items under such a key are skipped.
        for (const auto& [key, item] : ape->itemListMap()) {
            if (!key.upper().startsWith("COVER ART") || item.type() != APE::Item::Binary) continue;
            // The item holds a file name, a NUL, then the picture.
            std::string value = bytes_of(item.binaryData());
            // For "cover.jpg", a NUL and the picture, the NUL is at 9 and the data starts at 10.
            // An item without a NUL is taken whole.
            auto nul = value.find('\0');
            std::string data = nul == std::string::npos ? value : value.substr(nul + 1);
            std::string mime = sniffed_mime(data);
            return CoverArt{std::move(mime), std::move(data)};
        }
        return std::nullopt;
    }
    if (auto* asf = dynamic_cast<ASF::Tag*>(main.tag)) {
        for (const ASF::Attribute& attribute : asf->attribute("WM/Picture")) {
            ASF::Picture picture = attribute.toPicture();
            // An attribute that does not parse as a picture is skipped, and the next one gets its
            // chance.
            if (picture.isValid()) return CoverArt{picture_mime(picture.mimeType()), bytes_of(picture.picture())};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<TrackTags> read_track_tags(const fs::path& path) {
    auto audio = open_audio(path, true);
    if (!audio) return std::nullopt;
    TrackTags tags;
    // A file without a tag is still a readable track: the texts stay empty and the length is
    // filled in below.
    if (TagLib::Tag* tag = main_tag(audio->ref->file()).tag) {
        TagLib::PropertyMap properties = properties_of(tag);
        tags.title = first_value(properties, "TITLE");
        tags.artist = first_value(properties, "ARTIST");
        tags.album = first_value(properties, "ALBUM");
    }
    if (auto* properties = audio->ref->audioProperties()) {
        int length = properties->lengthInMilliseconds();
        // TagLib gives a signed int. Zero or less becomes 0, since a cast of -1 would turn into a
        // huge unsigned length.
        tags.duration_ms = length > 0 ? std::uint64_t(length) : 0;
    }
    return tags;
}

std::optional<CoverArt> read_tag_picture(const fs::path& path, std::uint64_t limit) {
    // The audio properties are not needed for a picture, so the work of reading them is spared.
    auto audio = open_audio(path, false);
    if (!audio) return std::nullopt;
    MainTag main = main_tag(audio->ref->file());
    if (!main.tag) return std::nullopt;
    auto picture = first_picture(main);
    // The limit itself is already too much: with 1000, a picture of 999 bytes passes and one of
    // 1000 does not. A limit of 0 lets nothing through.
    if (!picture || picture->data.size() >= limit) return std::nullopt;
    return picture;
}

}  // namespace corvanel
