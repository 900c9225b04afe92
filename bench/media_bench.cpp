// The music library scan against a TagLib-only loop over the same files: a
// library of 5,000 tagged tracks (MPEG with ID3v2, FLAC with a Vorbis comment,
// WAV with ID3v2) in 100 album folders. The loop opens each file the way the
// scan does (a descriptor, the type from the content, audio properties read)
// and takes its three text items; the scan adds the folder walk, the track
// records and the sort.
//   build-release/bench/corvanel_bench_media [rounds]
//   build-release/bench/corvanel_bench_media --scaling [rounds]
//     the same at 500, 5,000 and 50,000 tracks in one run, the library grown in
//     place: the scan against its loop at each size, and how the scan's own
//     part (scan minus loop) grows
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mpegfile.h>
#include <taglib/tfilestream.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include "bench/support/bench.hpp"
#include "core/media/library.hpp"
#include "core/support/system.hpp"

namespace fs = std::filesystem;
using namespace corvanel;
using bench::median;
using bench::seconds_since;
using Clock = std::chrono::steady_clock;

namespace {

std::string mp3_bytes() {
    std::string out;
    for (int i = 0; i < 8; ++i) out += std::string("\xFF\xFB\x90\x00", 4) + std::string(413, '\0');
    return out;
}

std::string flac_bytes() {
    std::string out = "fLaC";
    const unsigned char info[] = {0x80, 0, 0, 34,   0x10, 0,    0x10, 0, 0, 0,    0,
                                  0,    0, 0, 0x0A, 0xC4, 0x40, 0xF0, 0, 0, 0xAC, 0x44};
    out.append(reinterpret_cast<const char*>(info), sizeof info);
    out.append(16 + 64, '\0');
    return out;
}

std::string wav_bytes() {
    std::string out = "RIFF";
    auto le = [&](std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(char((v >> (8 * i)) & 0xff));
    };
    le(36 + 8820, 4);
    out += "WAVEfmt ";
    le(16, 4), le(1, 2), le(1, 2), le(44100, 4), le(88200, 4), le(2, 2), le(16, 2);
    out += "data";
    le(8820, 4);
    out.append(8820, '\0');
    return out;
}

TagLib::PropertyMap tags_for(int i) {
    TagLib::PropertyMap map;
    map.insert("TITLE", TagLib::StringList(TagLib::String("Track " + std::to_string(i))));
    map.insert("ARTIST", TagLib::StringList(TagLib::String("Artist " + std::to_string(i % 37))));
    map.insert("ALBUM", TagLib::StringList(TagLib::String("Album " + std::to_string(i / 50))));
    return map;
}

void add_tracks(const fs::path& root, int from, int to, std::vector<fs::path>& files) {
    for (int i = from; i < to; ++i) {
        fs::path dir = root / ("Artist " + std::to_string(i % 37)) / ("Album " + std::to_string(i / 50));
        fs::create_directories(dir);
        int kind = i % 3;
        fs::path path = dir / ("track " + std::to_string(i) + (kind == 0 ? ".mp3" : kind == 1 ? ".flac" : ".wav"));
        std::ofstream(path, std::ios::binary) << (kind == 0 ? mp3_bytes() : kind == 1 ? flac_bytes() : wav_bytes());
        if (kind == 0) {
            TagLib::MPEG::File file(path.c_str());
            file.ID3v2Tag(true)->setProperties(tags_for(i));
            file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers);
        } else if (kind == 1) {
            TagLib::FLAC::File file(path.c_str());
            file.xiphComment(true)->setProperties(tags_for(i));
            file.save();
        } else {
            TagLib::RIFF::WAV::File file(path.c_str());
            file.ID3v2Tag()->setProperties(tags_for(i));
            file.save(TagLib::RIFF::WAV::File::ID3v2);
        }
        files.push_back(path);
    }
}

// TagLib alone, opened and read as the scan does.
std::size_t taglib_loop(const std::vector<fs::path>& files) {
    std::size_t read = 0;
    for (const fs::path& path : files) {
        int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        TagLib::FileStream stream(fd, true);
        TagLib::FileRef ref(&stream, true, TagLib::AudioProperties::Average);
        if (ref.isNull()) continue;
        TagLib::PropertyMap properties;
        if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(ref.file()))
            properties = mpeg->ID3v2Tag()->properties();
        else if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(ref.file()))
            properties = flac->xiphComment()->properties();
        else if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(ref.file()))
            properties = wav->ID3v2Tag()->properties();
        read += properties["TITLE"].size() + std::size_t(ref.audioProperties()->lengthInMilliseconds() >= 0);
    }
    return read;
}

struct Measured {
    double scan = 0, loop = 0;
};

Measured measure(const std::vector<std::string>& folders, const std::vector<fs::path>& files, int rounds) {
    (void)scan_music_folders(folders, {});  // both with a warm cache
    (void)taglib_loop(files);
    std::vector<double> scan, loop;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        MusicLibrary library = scan_music_folders(folders, {});
        scan.push_back(seconds_since(start));
        start = Clock::now();
        std::size_t read = taglib_loop(files);
        loop.push_back(seconds_since(start));
        std::printf("%zu tracks, round %d: scan %.4f s (%zu tracks), TagLib loop %.4f s (%zu read)\n", files.size(),
                    r + 1, scan.back(), library.tracks.size(), loop.back(), read);
    }
    Measured m{median(scan), median(loop)};
    std::printf("%zu tracks, median: scan %.4f s, TagLib loop %.4f s, ratio %.2f\n", files.size(), m.scan, m.loop,
                m.scan / m.loop);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    bench::start_session("corvanel_bench_media");
    bool scaling = argc > 1 && std::string(argv[1]) == "--scaling";
    int arg = scaling ? 2 : 1;
    int rounds = argc > arg ? std::max(1, std::atoi(argv[arg])) : 7;
    fs::path root = fs::temp_directory_path() / ("corvanel-bench-media-" + std::to_string(now_ms()));
    std::vector<std::string> folders = {root.string()};
    std::vector<fs::path> files;
    if (!scaling) {
        add_tracks(root, 0, 5000, files);
        Measured m = measure(folders, files, rounds);
        double ratio = m.scan / m.loop;
        std::printf("ratio %.2f (target <= 1.5) %s\n", ratio, ratio <= 1.5 ? "ok" : "OVER");
    } else {
        const int sizes[] = {500, 5000, 50000};
        Measured at[3];
        for (int i = 0; i < 3; ++i) {
            add_tracks(root, int(files.size()), sizes[i], files);
            at[i] = measure(folders, files, rounds);
        }
        for (int i = 0; i < 2; ++i) {
            double own_small = at[i].scan - at[i].loop, own_large = at[i + 1].scan - at[i + 1].loop;
            std::printf("%d -> %d tracks: scan x%.1f, TagLib loop x%.1f, the scan's own part %.4f -> %.4f s (x%.1f)\n",
                        sizes[i], sizes[i + 1], at[i + 1].scan / at[i].scan, at[i + 1].loop / at[i].loop, own_small,
                        own_large, own_large / own_small);
        }
        double ratio = at[2].scan / at[2].loop;
        std::printf("50,000 tracks: scan / loop %.2f (target <= 1.2) %s\n", ratio, ratio <= 1.2 ? "ok" : "OVER");
    }
    std::printf("load average at the end: %s\n", bench::load_averages().c_str());
    std::error_code ec;
    fs::remove_all(root, ec);
}
