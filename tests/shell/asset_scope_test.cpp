/*
 * Checks the way from a requested asset address to the bytes that may be served. asset_url_path
 * decodes the address to an absolute path, AssetScope::resolve judges the real file behind that
 * path against the opened folders, and parse_range and asset_content_type settle which bytes go
 * out and under which type. A scope starts closed: allow_dir opens a folder, and withhold_dir
 * keeps a tree closed except for folders opened below it. The scope tests use real files and links
 * in temporary folders, because the answer depends on what is on disk.
 */
#include "shell/asset_scope.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

// A data folder with two opened subfolders and three traps: accounts.dat beside them, a link to it
// from inside an opened folder, and instances-evil, whose name merely begins like an opened one.
struct ScopeFixture {
    TempDir data;
    AssetScope scope;
    ScopeFixture() {
        write_text(data / "instances/a/icon.png", "png");
        write_text(data / "skins/steve.png", "skin");
        write_text(data / "accounts.dat", "secret");
        write_text(data / "instances-evil/x.png", "evil");
        fs::create_symlink(data / "accounts.dat", data / "instances/a/link.dat");
        fs::create_directories(data / "instances/a/saves");
        // The whole data folder is withheld, yet the two folders opened below it are served, since
        // they are the closer match.
        scope.withhold_dir(data.path());
        scope.allow_dir(data / "instances");
        scope.allow_dir(data / "skins");
    }
};

TEST(AssetScope, FilesInsideTheOpenedFoldersResolveToTheirRealPath) {
    ScopeFixture f;
    auto icon = f.scope.resolve(f.data / "instances/a/icon.png");
    ASSERT_TRUE(icon) << icon.error().text();
    // The expected path is made canonical too, as the temporary folder may itself lie behind a
    // link.
    EXPECT_EQ(*icon, fs::canonical(f.data / "instances/a/icon.png"));
    EXPECT_TRUE(f.scope.resolve(f.data / "skins/steve.png"));
    // Dot-dot parts are no reason to refuse as long as the path ends inside an opened folder.
    EXPECT_TRUE(f.scope.resolve(f.data / "instances/a/../a/icon.png"));
}

TEST(AssetScope, EscapesAndNonFilesAreRefused) {
    ScopeFixture f;
    struct Case {
        fs::path path;
        std::string why;
    };
    // The text shows which check refused. A path that leaves by dot-dot or by a link counts as
    // outside, instances-evil proves that whole path components are compared and not string
    // prefixes, and an opened folder is itself no file to serve.
    for (const Case& c : std::vector<Case>{
             {f.data / "instances/../accounts.dat", "outside the allowed folders"},
             {f.data / "instances/a/link.dat", "outside the allowed folders"},
             {f.data / "instances-evil/x.png", "outside the allowed folders"},
             {f.data / "accounts.dat", "outside the allowed folders"},
             {f.data / "instances/a/saves", "not a regular file"},
             {f.data / "instances", "not a regular file"},
             {f.data / "instances/a/missing.png", "no such file"},
             {"instances/a/icon.png", "not an absolute path"},
         }) {
        SCOPED_TRACE(c.path.string());
        auto result = f.scope.resolve(c.path);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), c.why);
    }
}

TEST(AssetScope, TheDataFolderStaysClosedWhateverIsOpenedAboveIt) {
    ScopeFixture f;
    TempDir music;
    write_text(music / "song.mp3", "mp3");
    // Four ways to open the data folder from at or above it: the root, its parent, the folder
    // itself, and a dot-dot spelling that comes to the same place.
    for (const fs::path& wide : {fs::path("/"), f.data.path().parent_path(), f.data.path(), f.data / "instances/.."})
        f.scope.allow_dir(wide);
    // The song lies in another temporary folder, so this proves the wide openings took effect and
    // the refusals below are not due to their being ignored.
    EXPECT_TRUE(f.scope.resolve(music / "song.mp3"));
    EXPECT_TRUE(f.scope.resolve(f.data / "instances/a/icon.png"));
    EXPECT_TRUE(f.scope.resolve(f.data / "skins/steve.png"));
    for (const fs::path& closed :
         {f.data / "accounts.dat", f.data / "instances-evil/x.png", f.data / "instances/a/link.dat"}) {
        SCOPED_TRACE(closed.string());
        auto result = f.scope.resolve(closed);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "outside the allowed folders");
    }
}

// A music folder may be the home folder itself: below it only what the music
// player plays is served, judged by the real file a link leads to.
TEST(AssetScope, AMusicFolderServesOnlyAudioAndPictures) {
    TempDir home;
    // b.FLAC shows that the case of an extension does not matter, and song.ogg.txt that the last
    // extension decides.
    for (const char* name : {"Music/a.mp3", "Music/b.FLAC", "Music/cover.jpg", "Music/folder.png", ".ssh/id_ed25519",
                             ".local/share/keyrings/login.keyring", "notes.txt", "song.ogg.txt"})
        write_text(home / name, "x");
    // The two links are opposites: key.mp3 has an audio name but leads to a key file and is
    // refused, while a-link has no extension but leads to an mp3 and is served.
    fs::create_symlink(home / ".ssh/id_ed25519", home / "Music/key.mp3");
    fs::create_symlink(home / "Music/a.mp3", home / "Music/a-link");
    AssetScope scope;
    scope.allow_dir(home.path(), AssetKinds::music);
    scope.allow_dir(home / "Music/pack");  // a folder opened whole keeps every kind
    // This extension is neither audio nor picture, so the file is served only through the opening
    // of pack itself, which was made before the folder existed.
    write_text(home / "Music/pack/pack.mcmeta", "{}");
    for (const char* name : {"Music/a.mp3", "Music/b.FLAC", "Music/cover.jpg", "Music/folder.png", "Music/a-link",
                             "Music/pack/pack.mcmeta"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(scope.resolve(home / name));
    }
    for (const char* name :
         {".ssh/id_ed25519", ".local/share/keyrings/login.keyring", "notes.txt", "song.ogg.txt", "Music/key.mp3"}) {
        SCOPED_TRACE(name);
        auto result = scope.resolve(home / name);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), "outside the allowed folders");
    }
}

TEST(AssetScope, NothingIsReachableBeforeAFolderIsOpened) {
    TempDir data;
    write_text(data / "instances/a.png", "x");
    AssetScope scope;
    EXPECT_FALSE(scope.resolve(data / "instances/a.png"));
}

TEST(AssetScope, AFolderOpenedBeforeItExistsWorksOnceItDoes) {
    TempDir data;
    AssetScope scope;
    // The folder cannot be resolved to a real path yet, so the scope has to remember it and still
    // match once it appears.
    scope.allow_dir(data / "skins");
    write_text(data / "skins/a.png", "x");
    EXPECT_TRUE(scope.resolve(data / "skins/a.png"));
}

TEST(AssetScope, AnOpenedFolderBehindALinkIsComparedByItsRealPath) {
    TempDir data;
    write_text(data / "real/skins/a.png", "x");
    fs::create_symlink(data / "real/skins", data / "skins");
    AssetScope scope;
    scope.allow_dir(data / "skins");
    // Both spellings lead to the same file, so the opened folder has to be resolved as well as the
    // request.
    EXPECT_TRUE(scope.resolve(data / "skins/a.png"));
    EXPECT_TRUE(scope.resolve(data / "real/skins/a.png"));
}

TEST(AssetUrl, AddressesDecodeToAbsolutePaths) {
    // The page encodes the whole path as one segment, so the slash after the host is only a
    // separator here. In the third address, whose slashes are plain, it becomes the root of the
    // path.
    EXPECT_EQ(*asset_url_path("asset://localhost/%2Fhome%2Fa%20b%2Ficon.png"), fs::path("/home/a b/icon.png"));
    // The query and the fragment are cut off and do not become part of the file name.
    EXPECT_EQ(*asset_url_path("asset://localhost/%2Fhome%2Fsong.mp3?t=1#x"), fs::path("/home/song.mp3"));
    EXPECT_EQ(*asset_url_path("asset://localhost/home/x.png"), fs::path("/home/x.png"));
    EXPECT_EQ(*asset_url_path("asset://localhost/%2Fm%C3%BCsic.ogg"), fs::path("/m\xC3\xBCsic.ogg"));
    // Refused are an encoded NUL, which would end the path early in a C call, an escape cut short,
    // one that is not hexadecimal, another host and another scheme.
    for (const char* bad : {"asset://localhost/%2Fa%00.png", "asset://localhost/%2", "asset://localhost/%zz",
                            "asset://otherhost/%2Fa.png", "corvanel://localhost/index.html"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(asset_url_path(bad));
    }
}

TEST(AssetRange, RangeHeadersPickBytesOfTheFile) {
    struct Case {
        std::optional<std::string_view> header;
        RangeOutcome outcome;
        std::uint64_t first, last;
    };
    // The file has 1000 bytes and both ends are inclusive, so the last byte is 999. An end past it
    // is cut to 999, and a suffix of 100 starts at 1000 - 100 = 900. A start at 1000 or an empty
    // suffix cannot be satisfied, while a reversed, multiple or malformed range is ignored and the
    // whole file is sent.
    for (const Case& c : std::vector<Case>{
             {std::nullopt, RangeOutcome::whole, 0, 999},
             {"bytes=0-", RangeOutcome::partial, 0, 999},
             {"bytes=100-199", RangeOutcome::partial, 100, 199},
             {"bytes=900-5000", RangeOutcome::partial, 900, 999},
             {"bytes=-100", RangeOutcome::partial, 900, 999},
             {"bytes=-5000", RangeOutcome::partial, 0, 999},
             {"bytes=999-", RangeOutcome::partial, 999, 999},
             {"bytes=1000-", RangeOutcome::unsatisfiable, 0, 0},
             {"bytes=-0", RangeOutcome::unsatisfiable, 0, 0},
             {"bytes=200-100", RangeOutcome::whole, 0, 999},
             {"bytes=0-1,5-6", RangeOutcome::whole, 0, 999},
             {"items=0-5", RangeOutcome::whole, 0, 999},
             {"bytes=x-5", RangeOutcome::whole, 0, 999},
         }) {
        SCOPED_TRACE(std::string(c.header.value_or("(none)")));
        auto range = parse_range(c.header, 1000);
        EXPECT_EQ(range.outcome, c.outcome);
        // The zeros in the unsatisfiable rows are fillers, so the positions are not compared for
        // them.
        if (c.outcome != RangeOutcome::unsatisfiable) {
            EXPECT_EQ(range.range.first, c.first);
            EXPECT_EQ(range.range.last, c.last);
        }
    }
    // An empty file has no byte 0, so even the widest range cannot be satisfied.
    EXPECT_EQ(parse_range("bytes=0-", 0).outcome, RangeOutcome::unsatisfiable);
}

TEST(AssetTypes, ByExtension) {
    EXPECT_EQ(asset_content_type("/a/icon.PNG"), "image/png");
    EXPECT_EQ(asset_content_type("/a/song.mp3"), "audio/mpeg");
    EXPECT_EQ(asset_content_type("/a/song.flac"), "audio/flac");
    EXPECT_EQ(asset_content_type("/a/shot.jpeg"), "image/jpeg");
    // Without a known extension the type falls back to plain bytes.
    EXPECT_EQ(asset_content_type("/a/archive"), "application/octet-stream");
}

}  // namespace
}  // namespace corvanel
