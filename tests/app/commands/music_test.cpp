/*
 * Runs the music and media commands by name through a command harness and compares their JSON
 * replies, their error texts and the calls recorded by the harness shell. Settings go to a
 * temporary data folder and the audio files live in a second one, so a test can read the saved
 * file or delete a music folder halfway through. The shell log keeps growing during a test, so
 * later expectations repeat the entries of earlier calls. Player reports are followed further,
 * into the records that the app keeps in memory.
 */
#include <gtest/gtest.h>

#include "core/support/files.hpp"
#include "tests/core/media/audio_fixtures.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::AudioKind;
using testing::TempDir;
using testing::write_audio;
using testing::write_tagged;

// GoogleTest builds a new fixture for each test, so folders, settings and the shell log never
// carry over. `app` is a reference into `h`, so `h` has to be declared before it.
class MusicCommands : public ::testing::Test {
protected:
    void SetUp() override { app.data_dir = data.path(); }

    testing::Reply call(const std::string& name, const Json& args = Json::object()) { return h.call(name, args); }
    // An unexpected success becomes text too, so a comparison with an error message fails and
    // prints the reply.
    std::string error_of(const testing::Reply& r) { return r ? "(succeeded: " + r->dump() + ")" : r.error(); }
    // Returns the folders passed to `allow_music_dir`, in call order. The prefix with its space is
    // 16 characters long, which is why `substr(16)` leaves just the path.
    std::vector<std::string> scope_log() {
        std::vector<std::string> out;
        for (const auto& c : h.shell.calls())
            if (c.starts_with("allow_music_dir ")) out.push_back(c.substr(16));
        return out;
    }

    TempDir data, music;
    testing::CommandHarness h;
    App& app = h.app;
};

TEST_F(MusicCommands, SetFoldersKeepsExistingOnesInOrderAndSavesThem) {
    std::string a = (music / "A").string(), b = (music / "B").string();
    write_tagged(music / "A" / "song.wav", AudioKind::wav, {{"Song"}, "Band", "", {}}, 1000);
    write_audio(music / "B" / "sub" / "other.mp3", AudioKind::mp3);

    // Four entries go in: `a` twice, a folder that does not exist, and `b`. The repeat and the
    // missing one drop out, leaving `a`, `b`.
    auto set = call("music_set_folders", {{"folders", {a, a, (music / "missing").string(), b}}});
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ((*set)["folders"], Json::array({a, b}));
    ASSERT_EQ((*set)["tracks"].size(), 2u);
    // Comparing the dumped text pins the key order as well as the values.
    EXPECT_EQ((*set)["tracks"][0].dump(), R"({"path":")" + a + R"(/song.wav","title":"Song","artist":"Band",)" +
                                              R"("album":"","duration_ms":1000,"folder":")" + a + R"("})");
    EXPECT_EQ((*set)["tracks"][1]["folder"], b);
    EXPECT_EQ(scope_log(), (std::vector<std::string>{a, b}));
    // Reads the file from disk, because the reply alone would not prove that the list was saved.
    auto saved = parse_settings(read_file(data / "settings.json").value());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->music_folders, (std::vector<std::string>{a, b}));

    // A stored folder that went away stays listed, with nothing in it.
    fs::remove_all(music / "B");
    auto library = call("music_library");
    ASSERT_TRUE(library) << library.error();
    EXPECT_EQ((*library)["folders"], Json::array({a, b}));
    EXPECT_EQ((*library)["tracks"].size(), 1u);
    // The first pair comes from `music_set_folders` and the second from `music_library`, which
    // allows `b` again although it is gone.
    EXPECT_EQ(scope_log(), (std::vector<std::string>{a, b, a, b}));

    EXPECT_EQ(call("music_set_folders", {{"folders", Json::array()}})->dump(),
              R"({"folders":[],"tracks":[],"refused":[]})");
    // One entry that is not a string rejects the whole list. `rfind(text, 0) == 0` holds when the
    // message starts with that text.
    EXPECT_EQ(error_of(call("music_set_folders", {{"folders", {a, 3}}})).rfind("invalid args `folders`", 0), 0u);
}

TEST_F(MusicCommands, TheRootAndSystemFoldersAreNoMusicFolders) {
    std::string a = (music / "A").string();
    fs::create_directories(a);
    // These links sit inside the music folder and have harmless paths. They are refused for where
    // they lead, so checking the written path would not be enough.
    fs::create_directory_symlink("/", music / "root");
    fs::create_directory_symlink("/etc", music / "etc");
    std::vector<std::string> refused{"/",
                                     "//",
                                     "/home/..",
                                     "/etc",
                                     "/proc",
                                     "/proc/self/..",
                                     "/usr/share",
                                     "/var/lib",
                                     (music / "root").string(),
                                     (music / "etc").string()};
    Json folders = Json::array();
    for (const auto& folder : refused) folders.push_back(folder);
    // The one acceptable folder comes last, so the refusals before it must not end the loop.
    folders.push_back(a);
    auto set = call("music_set_folders", {{"folders", folders}});
    ASSERT_TRUE(set) << set.error();
    EXPECT_EQ((*set)["folders"], Json::array({a}));
    EXPECT_EQ(scope_log(), (std::vector<std::string>{a}));
    // Each refused folder is named, with the reason.
    Json said = Json::array();
    for (const auto& folder : refused)
        said.push_back({{"folder", folder},
                        {"reason", "That folder holds the system's own files, so it cannot be a music folder."}});
    // Refused folders come back in the order and spelling they were sent: `/home/..` is not
    // reported as `/`.
    EXPECT_EQ((*set)["refused"], said);

    // A root stored by an earlier version is neither opened nor walked.
    auto store = [](Settings& settings) -> Status {
        settings.music_folders = {"/", "/etc"};
        return {};
    };
    // Storing the list through `update_settings` goes around the command that would have refused
    // these folders.
    ASSERT_TRUE(update_settings(app, store, {}, OnFailedSave::keep_in_memory));
    auto library = call("music_library");
    ASSERT_TRUE(library) << library.error();
    EXPECT_TRUE((*library)["tracks"].empty());
    EXPECT_EQ(scope_log(), (std::vector<std::string>{a}));
}

TEST_F(MusicCommands, AFailedSaveIsTheErrorAndKeepsTheListInMemory) {
    std::string a = (music / "A").string();
    fs::create_directories(a);
    // The settings file cannot be replaced by a rename while a folder stands there.
    fs::create_directories(data / "settings.json" / "x");
    EXPECT_EQ(error_of(call("music_set_folders", {{"folders", {a}}})),
              "replace " + (data / "settings.json").string() + ": Is a directory");
    // The call reported an error, yet the new list is already the current one in memory.
    EXPECT_EQ(current_settings(app).music_folders, (std::vector<std::string>{a}));
    EXPECT_TRUE(scope_log().empty());  // no walk after a failed save
    fs::remove_all(data / "settings.json");
    // Opening works from the list in memory, since the failed save left no settings file to read
    // it from.
    EXPECT_TRUE(call("music_open_folder", {{"path", a}}));
}

TEST_F(MusicCommands, OpenFolderOnlyOpensAStoredFolderThatIsStillThere) {
    std::string a = (music / "A").string();
    fs::create_directories(a);
    app.settings.music_folders = {a};
    // The path must equal the stored text exactly, so even a trailing slash makes it a different
    // folder.
    EXPECT_EQ(error_of(call("music_open_folder", {{"path", a + "/"}})), "That is not one of your music folders.");
    EXPECT_EQ(error_of(call("music_open_folder", {{"path", "/"}})), "That is not one of your music folders.");
    ASSERT_TRUE(call("music_open_folder", {{"path", a}}));
    EXPECT_EQ(h.shell.calls().back(), "open_path " + a);
    fs::remove_all(a);
    // Something still exists at this path, but it is a file, so a bare existence check would
    // wrongly pass.
    testing::write_text(a, "now a file");
    EXPECT_EQ(error_of(call("music_open_folder", {{"path", a}})), "That music folder no longer exists.");
    // The single entry is the successful open; none of the refusals reached the shell.
    EXPECT_EQ(h.shell.calls().size(), 1u);
}

TEST_F(MusicCommands, CoversArePassedThroughOrNull) {
    write_audio(music / "a.mp3", AudioKind::mp3);
    std::string track = (music / "a.mp3").string();
    EXPECT_TRUE(call("music_cover", {{"path", track}})->is_null());
    testing::write_text(music / "cover.jpg", "jpeg?");
    // Without a size the bytes are passed on undecoded: the five bytes of `jpeg?` become
    // `anBlZz8=`. Asking for a size below gives null, because these bytes are no picture.
    EXPECT_EQ(*call("music_cover", {{"path", track}, {"size", nullptr}}), "data:image/jpeg;base64,anBlZz8=");
    EXPECT_TRUE(call("music_cover", {{"path", track}, {"size", 64}})->is_null());  // not a picture
    EXPECT_EQ(error_of(call("music_cover", {{"path", track}, {"size", -1}})).rfind("invalid args `size`", 0), 0u);
}

TEST_F(MusicCommands, ReportsReachTheGameRecords) {
    // The player may be sent as a list: path, title, artist, album, playing, position and
    // duration.
    Json player = {"/m/a.mp3", "T", "Ar", "Al", false, 1500, 3000};
    Json prefs = {{"volume", 1}, {"shuffle", true}, {"repeat", "one"}};
    ASSERT_TRUE(call("music_report", {{"player", player}, {"prefs", prefs}}));
    EXPECT_EQ(music_now_json(app.music_player).dump(),
              R"({"album":"Al","artist":"Ar","duration_ms":3000,"key":"own|/m/a.mp3","path":"/m/a.mp3",)"
              R"("playing":false,"position_ms":1500,"prefs":{"repeat":"one","shuffle":true,"volume":1.0},)"
              R"("source":"Corvanel","title":"T","volume":true})");

    // A malformed argument rejects the call before anything is stored.
    Json six = {"/m/b.mp3", "T", "Ar", "Al", false, 1500};
    EXPECT_EQ(error_of(call("music_report", {{"player", six}, {"prefs", nullptr}})).rfind("invalid args `player`", 0),
              0u);
    // The object form has all its fields, but 1500.5 is not a whole number of milliseconds.
    Json fraction = {{"path", "/m/b.mp3"}, {"title", ""},           {"artist", ""},       {"album", ""},
                     {"playing", true},    {"position_ms", 1500.5}, {"duration_ms", 3000}};
    EXPECT_FALSE(call("music_report", {{"player", fraction}}));
    // A null player would clear the record, but the incomplete prefs reject the call first, so the
    // check below still finds `/m/a.mp3`.
    EXPECT_FALSE(call("music_report", {{"player", nullptr}, {"prefs", {0.5, true}}}));
    EXPECT_EQ(current_own_player(app.music_player)->path, "/m/a.mp3");

    // Clearing the player leaves the preferences alone: repeat is still `one`.
    ASSERT_TRUE(call("music_report", {{"player", nullptr}}));
    EXPECT_TRUE(music_now_json(app.music_player).is_null());
    EXPECT_EQ(read_player_prefs(app.music_player)["repeat"], "one");
}

TEST_F(MusicCommands, OtherPlayersAreNotControlledHere) {
    EXPECT_EQ(error_of(call("media_control", {{"action", "toggle"}, {"positionMs", nullptr}})),
              "Controlling other players works on Windows only.");
    EXPECT_EQ(error_of(call("media_control", {{"action", "seek"}, {"positionMs", 5000}})),
              "Controlling other players works on Windows only.");
    // Arguments are checked before the platform answer, so a negative position gives an argument
    // error instead.
    EXPECT_EQ(error_of(call("media_control", {{"action", "seek"}, {"positionMs", -5}})).rfind("invalid args", 0), 0u);
    EXPECT_EQ(error_of(call("media_control", Json::object())).rfind("invalid args `action`", 0), 0u);
    EXPECT_TRUE(call("media_now")->is_null());
    EXPECT_TRUE(call("media_cover")->is_null());
}

}  // namespace
}  // namespace corvanel
