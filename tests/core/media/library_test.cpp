#include "core/media/library.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/core/media/audio_fixtures.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::AudioKind;
using testing::TempDir;
using testing::TestTags;
using testing::write_audio;
using testing::write_tagged;
using testing::write_text;

const Track* find_track(const MusicLibrary& library, const std::string& name) {
    for (const Track& track : library.tracks)
        if (fs::path(track.path).filename() == name) return &track;
    return nullptr;
}

std::vector<std::string> names_of(const MusicLibrary& library) {
    std::vector<std::string> names;
    for (const Track& track : library.tracks) names.push_back(fs::path(track.path).filename().string());
    return names;
}

TEST(MusicLibrary, TracksTakeTheFirstTagValuesTrimmedElseTheFileName) {
    TempDir music;
    write_tagged(music / "intro.wav", AudioKind::wav, {{"  Intro  "}, " Band ", "Album", {}}, 1000);
    write_tagged(music / "Song.MP3", AudioKind::mp3, {{"First", "Second"}, "Artist", "", {}});
    write_tagged(music / "tune.flac", AudioKind::flac, {{"Tune"}, "Flac Artist", "Flac Album", {}}, 2500);
    write_tagged(music / "blank.wav", AudioKind::wav, {{"   "}, "", "", {}});
    write_audio(music / "untagged.wav", AudioKind::wav, 500);
    write_text(music / "x.ogg", "just some text, not Ogg");
    write_text(music / ".x.mp3", "text");

    MusicLibrary library = scan_music_folders({music.path().string()}, {});
    ASSERT_EQ(library.tracks.size(), 7u);

    struct Case {
        std::string file, title, artist, album;
        std::uint64_t duration_ms;
    };
    for (const Case& c : std::vector<Case>{
             {"intro.wav", "Intro", "Band", "Album", 1000},
             {"tune.flac", "Tune", "Flac Artist", "Flac Album", 2500},
             {"blank.wav", "blank", "", "", 1000},
             {"untagged.wav", "untagged", "", "", 500},
             {"x.ogg", "x", "", "", 0},
             {".x.mp3", ".x", "", "", 0},
         }) {
        SCOPED_TRACE(c.file);
        const Track* track = find_track(library, c.file);
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->path, (music / c.file).string());
        EXPECT_EQ(track->title, c.title);
        EXPECT_EQ(track->artist, c.artist);
        EXPECT_EQ(track->album, c.album);
        EXPECT_EQ(track->duration_ms, c.duration_ms);
        EXPECT_EQ(track->folder, music.path().string());
    }
    const Track* song = find_track(library, "Song.MP3");
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->title, "First");  // not the joined "First Second"
    EXPECT_EQ(song->artist, "Artist");
    EXPECT_GT(song->duration_ms, 900u);
}

TEST(MusicLibrary, OnlyAudioNamesAndOnlyFilesThatCanBeRead) {
    for (auto [name, audio] : std::vector<std::pair<std::string, bool>>{{"Song.MP3", true},
                                                                        {"a.m4a", true},
                                                                        {"a.ogg", true},
                                                                        {"a.oga", true},
                                                                        {"a.wav", true},
                                                                        {"a.FLAC", true},
                                                                        {"a.opus", true},
                                                                        {".flac", false},
                                                                        {"notes.txt", false},
                                                                        {"cover.jpg", false},
                                                                        {"mp3", false},
                                                                        {"a.mp3.bak", false},
                                                                        {"a.", false},
                                                                        {std::string("a.\xff"), false}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(is_audio_file_name(name), audio);
    }

    TempDir music;
    write_audio(music / "real.wav", AudioKind::wav);
    write_text(music / "notes.txt", "x");
    write_text(music / ".flac", "x");
    // A pipe named like a song must not hold the walk until someone writes to it.
    ASSERT_EQ(::mkfifo((music / "pipe.mp3").c_str(), 0600), 0);
    fs::create_symlink(music / "real.wav", music / "link.wav");
    MusicLibrary library = scan_music_folders({music.path().string()}, {});
    std::vector<std::string> names = names_of(library);
    EXPECT_EQ(names, (std::vector<std::string>{"link.wav", "real.wav"}));
    EXPECT_EQ(library.tracks[0].duration_ms, 1000u);  // the link's target was read
}

TEST(MusicLibrary, WalksEightLevelsDeepButNotIntoLinkedFolders) {
    TempDir music, elsewhere;
    fs::path deep = music.path();
    for (int level = 1; level <= 9; ++level) {
        deep /= "d" + std::to_string(level);
        write_audio(deep / ("level" + std::to_string(level) + ".wav"), AudioKind::wav, 10);
    }
    write_audio(music / ".hidden" / "secret.wav", AudioKind::wav, 10);
    write_audio(elsewhere / "linked.wav", AudioKind::wav, 10);
    fs::create_directory_symlink(elsewhere.path(), music / "link");

    MusicLibrary library = scan_music_folders({music.path().string()}, {});
    std::vector<std::string> names = names_of(library);
    EXPECT_NE(std::find(names.begin(), names.end(), "level8.wav"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "level9.wav"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "secret.wav"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "linked.wav"), names.end());
    EXPECT_EQ(library.tracks.size(), 9u);
}

TEST(MusicLibrary, SortsByFolderThenLowerCasedPath) {
    TempDir root;
    fs::path first = root / "b-music", second = root / "a-music";
    for (const char* name : {"c.wav", "B.wav", "a.wav", "Ä.wav", "z.wav"})
        write_audio(first / name, AudioKind::wav, 10);
    write_audio(second / "only.wav", AudioKind::wav, 10);
    // The stored order of folders stays; the tracks go by folder text.
    MusicLibrary library = scan_music_folders({first.string(), second.string(), (root / "gone").string()}, {});
    EXPECT_EQ(library.folders, (std::vector<std::string>{first.string(), second.string(), (root / "gone").string()}));
    EXPECT_EQ(names_of(library), (std::vector<std::string>{"only.wav", "a.wav", "B.wav", "c.wav", "z.wav", "Ä.wav"}));

    std::vector<Track> tracks = {{"/m/b", "1", "", "", 0, "/m"},
                                 {"/m/B", "2", "", "", 0, "/m"},
                                 {"/m/a", "3", "", "", 0, "/m"},
                                 {"/x", "4", "", "", 0, "/m/"}};
    sort_tracks(tracks);
    std::string titles;
    for (const Track& track : tracks) titles += track.title;
    EXPECT_EQ(titles, "3124");  // equal keys keep their order; "/m" sorts before "/m/"
}

TEST(MusicLibrary, FoldersAreOpenedToThePageInOrderBeforeTheirWalk) {
    TempDir a, b;
    write_audio(a / "one.wav", AudioKind::wav, 10);
    std::vector<std::string> log;
    MusicLibrary library = scan_music_folders({a.path().string(), b.path().string(), std::string("/\0etc", 5)},
                                              [&](const fs::path& folder) { log.push_back(folder.string()); });
    EXPECT_EQ(log, (std::vector<std::string>{a.path().string(), b.path().string()}));
    EXPECT_EQ(library.folders.size(), 3u);
    EXPECT_EQ(library.tracks.size(), 1u);

    MusicLibrary empty = scan_music_folders({}, {});
    EXPECT_EQ(write_json_compact(empty).value(), R"({"folders":[],"tracks":[]})");
    EXPECT_EQ(write_json_compact(library.tracks[0]).value(),
              R"({"path":")" + (a / "one.wav").string() +
                  R"(","title":"one","artist":"","album":"","duration_ms":10,)" + R"("folder":")" + a.path().string() +
                  R"("})");
}

TEST(MusicLibrary, KeptFoldersExistAndAppearOnce) {
    TempDir root;
    fs::create_directories(root / "A");
    fs::create_directories(root / "B");
    write_text(root / "file", "x");
    fs::create_directory_symlink(root / "B", root / "link");
    std::string a = (root / "A").string(), b = (root / "B").string();
    EXPECT_EQ(existing_music_folders({a, a, (root / "missing").string(), b, (root / "file").string(),
                                      (root / "link").string(), a + "/", b + std::string("\0x", 2)}),
              (std::vector<std::string>{a, b, (root / "link").string(), a + "/"}));
}

// Drives and network shares the desktop mounts are music folders like any other.
TEST(MusicLibrary, SystemFoldersButNotTheDesktopsMounts) {
    const std::string user = "/run/user/" + std::to_string(::getuid());
    struct Case {
        std::string folder;
        bool system;
    } cases[] = {
        {"/", true},
        {"/etc", true},
        {"/run", true},
        {user, true},
        {user + "/keyring", true},
        {"/run/media/player/USB", false},
        {user + "/gvfs", false},
        {user + "/gvfs/smb-share:server=nas,share=music", false},
        {"/run/user/" + std::to_string(::getuid() + 1) + "/gvfs/smb-share:server=nas,share=music", true},
        {user + "/gvfs-other", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_EQ(is_system_folder(c.folder), c.system);
    }
}

}  // namespace
}  // namespace corvanel
