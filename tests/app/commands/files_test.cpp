/*
 * Sends the file, folder, storage and system commands by name through a command harness that works
 * on a temporary data folder, and compares replies and error texts. Tests that need an instance
 * save one to disk first, then pass JSON arguments and check the reply together with what changed
 * in the folders. The App inside the harness is shared by test and commands, so marking a game as
 * running or an install as in progress there changes what the next call answers. Requests to the
 * desktop shell are recorded by the harness and read back at the end.
 */
#include <gtest/gtest.h>

#include "core/instances/list.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

// Members are built in the order written here: `app` refers into `h` and so must stay below it,
// and `data` outlives the harness on teardown.
class FilesCommands : public ::testing::Test {
protected:
    void SetUp() override { app.data_dir = data.path(); }

    fs::path add(const std::string& id) { return testing::save_instance(app.data_dir, testing::sample_meta(id)); }
    testing::Reply call(const std::string& name, const Json& args = Json::object()) { return h.call(name, args); }
    // A success becomes text as well, so a comparison with an expected error prints the unexpected
    // reply instead of reading an error that is not there.
    std::string error_of(const testing::Reply& r) { return r ? "(succeeded: " + r->dump() + ")" : r.error(); }

    TempDir data;
    testing::CommandHarness h;
    App& app = h.app;
};

TEST_F(FilesCommands, GuardsComeFirst) {
    fs::path dir = add("pack");
    write_text(data / "drop" / "notes.txt", "x");
    app.games.add_running("pack", nullptr);
    // Folder and name are both bad here, yet the running game is what gets reported: that guard
    // comes before the arguments are judged.
    EXPECT_EQ(error_of(call("recycle_file", {{"id", "pack"}, {"folder", "Mods"}, {"name", "a/b"}})),
              "Close the game before removing files.");
    EXPECT_EQ(error_of(call("add_files", {{"id", "pack"}, {"paths", {(data / "drop" / "notes.txt").string()}}})),
              "Close the game before adding files.");
    app.games.remove_running("pack", nullptr);

    // Even with no paths to add, an unknown id fails, because the instance record has to be found
    // first.
    EXPECT_TRUE(
        error_of(call("add_files", {{"id", "nobody"}, {"paths", Json::array()}})).starts_with("no corvanel.json"));
    // A refused file does not fail the call. It gets an entry of its own with `ok` false and the
    // reason.
    auto added = call("add_files", {{"id", "pack"}, {"paths", {(data / "drop" / "notes.txt").string()}}});
    ASSERT_TRUE(added) << added.error();
    EXPECT_EQ(added->dump(),
              R"([{"file":"notes.txt","ok":false,"kind":"","message":"Unsupported file. Add .jar mods, .zip resource )"
              R"(or shader packs, or world folders."}])");
    EXPECT_EQ(call("add_files", {{"id", "pack"}, {"paths", Json::array()}})->dump(), "[]");
    // Neither call had a file to place, so neither may leave an empty mods folder behind.
    EXPECT_FALSE(fs::exists(dir / "mods"));
}

TEST_F(FilesCommands, BrowserReplies) {
    fs::path dir = add("pack");
    write_text(dir / "logs" / "latest.log", "abc");
    auto listed = call("list_files", {{"id", "pack"}, {"folder", "logs"}});
    ASSERT_TRUE(listed) << listed.error();
    ASSERT_EQ(listed->size(), 1u);
    EXPECT_EQ((*listed)[0]["name"], "latest.log");
    EXPECT_EQ((*listed)[0]["size"], 3);
    EXPECT_EQ(error_of(call("list_files", {{"id", "pack"}, {"folder", "Mods"}})), "unknown folder Mods");
    // Unlike the other commands, the summary accepts an id with no instance and still returns its
    // rows, with zero counts in the one checked.
    auto summary = call("folder_summary", {{"id", "gone"}});
    ASSERT_TRUE(summary);
    ASSERT_EQ(summary->size(), 8u);
    EXPECT_EQ((*summary)[7].dump(), R"({"name":"crash-reports","label":"Crash reports","count":0,"bytes":0})");
}

TEST_F(FilesCommands, OpenAndRevealCreateTheFolderAndAskTheShell) {
    fs::path dir = add("pack");
    ASSERT_TRUE(call("open_folder", {{"id", "pack"}, {"sub", "logs"}}));
    EXPECT_TRUE(fs::is_directory(dir / "logs"));
    // For `config` the shell is asked to open the instance folder itself, and without arguments
    // the data folder, as the list at the end shows.
    ASSERT_TRUE(call("open_folder", {{"id", "pack"}, {"sub", "config"}}));
    ASSERT_TRUE(call("open_folder", Json::object()));
    // Only inside an instance that is there: an unknown or refused id makes no folder.
    const std::pair<const char*, Json> strangers[] = {
        {"open_folder", {{"id", "../pack"}, {"sub", nullptr}}},
        {"open_folder", {{"id", "nobody"}, {"sub", "logs"}}},
        {"open_folder", {{"id", ".not-an-instance"}, {"sub", "logs"}}},
        {"reveal_file", {{"id", "a/b"}, {"folder", "mods"}, {"name", nullptr}}},
        {"reveal_file", {{"id", "nobody"}, {"folder", "mods"}, {"name", nullptr}}},
    };
    for (const auto& [command, args] : strangers) {
        SCOPED_TRACE(args.dump());
        EXPECT_EQ(error_of(call(command, args)), "no instance " + args["id"].get<std::string>());
    }
    EXPECT_FALSE(fs::exists(data / "instances" / ".not-an-instance"));
    EXPECT_FALSE(fs::exists(data / "instances" / "nobody"));
    ASSERT_TRUE(call("reveal_file", {{"id", "pack"}, {"folder", "screenshots"}, {"name", nullptr}}));
    EXPECT_TRUE(fs::is_directory(dir / "screenshots"));
    // The jar does not exist, but the shell is still asked to reveal it. With a name given, the
    // folder is not created.
    ASSERT_TRUE(call("reveal_file", {{"id", "pack"}, {"folder", "mods"}, {"name", "x.jar"}}));
    EXPECT_FALSE(fs::exists(dir / "mods"));
    EXPECT_EQ(error_of(call("reveal_file", {{"id", "pack"}, {"folder", "versions"}, {"name", "x"}})),
              "unknown folder versions");
    EXPECT_EQ(error_of(call("reveal_file", {{"id", "pack"}, {"folder", "mods"}, {"name", "a/b"}})),
              "bad file name: a/b");

    // The comparison is exact in number and order, so it also proves that none of the refused
    // calls reached the shell.
    auto calls = h.shell.calls();
    EXPECT_EQ(calls, (std::vector<std::string>{"open_path " + (dir / "logs").string(), "open_path " + dir.string(),
                                               "open_path " + data.path().string(),
                                               "open_path " + (dir / "screenshots").string(),
                                               "reveal_path " + (dir / "mods" / "x.jar").string()}));
}

TEST_F(FilesCommands, StorageCleanWaitsForGamesAndInstalls) {
    app.games.add_running("pack", nullptr);
    EXPECT_EQ(error_of(call("storage_clean", {{"groups", {"logs"}}})), "Close the game first.");
    app.games.remove_running("pack", nullptr);
    // A game that is still starting blocks the cleaner just like a running one.
    app.games.begin_start("pack");
    EXPECT_EQ(error_of(call("storage_clean", {{"groups", {"logs"}}})), "Close the game first.");
    app.games.end_start("pack");
    {
        // The object marks an install as in progress for as long as it lives. The inner braces end
        // it before the calls below, which must succeed.
        InstallInProgress installing(app);
        EXPECT_EQ(error_of(call("storage_clean", {{"groups", {"logs"}}})),
                  "Wait for the installs in progress to finish first.");
    }
    // The missing inner braces matter: `"logs"` is a plain string, while `{"logs"}` becomes an
    // array of one.
    EXPECT_TRUE(error_of(call("storage_clean", {{"groups", "logs"}})).starts_with("invalid args `groups`"));
    EXPECT_EQ(call("storage_clean", {{"groups", {"logs"}}})->dump(), "0");
    auto scan = call("storage_scan");
    ASSERT_TRUE(scan) << scan.error();
    EXPECT_EQ((*scan)["groups"].size(), 5u);
    EXPECT_TRUE((*scan)["note"].is_null());
}

TEST_F(FilesCommands, SystemSummaryAndGpuPreference) {
    auto info = call("pc_info");
    ASSERT_TRUE(info) << info.error();
    std::vector<std::string> keys;
    for (const auto& item : info->items()) keys.push_back(item.key());
    // The order of the keys is checked too, and it is not alphabetical.
    EXPECT_EQ(keys, (std::vector<std::string>{"ram_gb", "threads", "gpus", "discrete_gpu", "low_end", "reason"}));
    EXPECT_GT((*info)["ram_gb"].get<double>(), 0.0);
    // An empty file is enough to be counted as the one program in the reply below.
    write_text(data / "runtimes" / "jdk" / "bin" / "java.exe", "");
    EXPECT_EQ(call("gpu_preference")->dump(), R"({"fast":false,"programs":1})");
    EXPECT_EQ(error_of(call("set_gpu_preference", {{"fast", true}})),
              "Choosing the graphics card works on Windows only.");
}

}  // namespace
}  // namespace corvanel
