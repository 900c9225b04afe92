/*
 * Exercises the commands that compare, copy and transfer game options between instances or from
 * another folder. Each test saves instances into a temporary data folder, writes small
 * `options.txt` files with different values, and tells from the reply and the resulting file which
 * source was used. `compare_settings` and `copy_settings` take the path of an options file, while
 * `transfer_settings` takes an instance id or a folder.
 */
#include <gtest/gtest.h>

#include "core/instances/list.hpp"
#include "core/support/system.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

class OptionsCommands : public ::testing::Test {
protected:
    void SetUp() override { app.data_dir = data.path(); }

    // Returns the instance folder, so a test can write its `options.txt` straight away. The
    // creation time is fixed at 10, so instances cannot be told apart by age.
    fs::path add(const std::string& id, const std::string& name) {
        InstanceMeta meta = testing::sample_meta(id, name);
        meta.created_ms = 10;
        return testing::save_instance(app.data_dir, meta);
    }
    testing::Reply call(const std::string& name, const Json& args) { return h.call(name, args); }
    // A success is turned into text as well, so a missing error shows the reply in the failure
    // message.
    std::string error_of(const testing::Reply& r) { return r ? "(succeeded: " + r->dump() + ")" : r.error(); }

    TempDir data;
    testing::CommandHarness h;
    App& app = h.app;
};

TEST_F(OptionsCommands, CompareThenCopyThenSame) {
    fs::path ours = add("ours", "Ours");
    fs::path theirs = add("theirs", "Theirs");
    write_text(ours / "options.txt", "renderDistance:8\nao:false\n");
    write_text(theirs / "options.txt", "renderDistance:16\nao:true\n");
    std::string other = (theirs / "options.txt").string();

    auto before = call("compare_settings", {{"id", "ours"}, {"path", other}, {"launcher", "Instance"}});
    ASSERT_TRUE(before) << before.error();
    // Raw values come back in readable form: 8 becomes `8 chunks` and `false` becomes `Off`. The
    // text comparison also fixes the order of rows and keys.
    EXPECT_EQ((*before)["rows"].dump(),
              R"([{"key":"renderDistance","label":"Render distance","ours":"8 chunks","theirs":"16 chunks",)"
              R"("status":"different"},{"key":"ao","label":"Smooth lighting","ours":"Off","theirs":"On",)"
              R"("status":"different"}])");

    // `keys` takes the raw option names, while the reply lists labels with the values taken from
    // the other file.
    auto copied = call("copy_settings", {{"id", "ours"}, {"path", other}, {"keys", {"renderDistance", "ao"}}});
    ASSERT_TRUE(copied) << copied.error();
    EXPECT_EQ(
        copied->dump(),
        R"({"preset":"copied","applied":[["Render distance","16 chunks"],["Smooth lighting","On"]],"skipped":[]})");
    auto after = call("compare_settings", {{"id", "ours"}, {"path", other}, {"launcher", "Instance"}});
    ASSERT_TRUE(after);
    for (const auto& row : (*after)["rows"]) EXPECT_EQ(row["status"], "same");

    // The path is a folder that does contain an `options.txt`, but the file itself has to be
    // named.
    EXPECT_EQ(error_of(call("compare_settings", {{"id", "ours"}, {"path", ours.string()}, {"launcher", ""}})),
              "Pick an options.txt file.");
}

TEST_F(OptionsCommands, WritersRefuseARunningGameAndAnUnknownInstance) {
    fs::path ours = add("ours", "Ours");
    fs::path theirs = add("theirs", "Theirs");
    write_text(theirs / "options.txt", "fov:1\n");
    std::string other = (theirs / "options.txt").string();
    app.games.add_running("ours", nullptr);
    // The source and the key are valid, so the running game is the one reason to refuse. Each
    // command has its own wording for it.
    EXPECT_EQ(error_of(call("copy_settings", {{"id", "ours"}, {"path", other}, {"keys", {"fov"}}})),
              "Close the game before changing settings.");
    EXPECT_EQ(error_of(call("transfer_settings", {{"id", "ours"}, {"fromId", "theirs"}, {"parts", {"keys"}}})),
              "Close the game before copying settings.");
    EXPECT_FALSE(fs::exists(ours / "options.txt"));
    app.games.remove_running("ours", nullptr);

    // An unknown name, a path that climbs out of the folder and an empty id all end in the same
    // kind of error.
    for (std::string id : {"nobody", "../ours", ""}) {
        SCOPED_TRACE(id);
        auto copy = call("copy_settings", {{"id", id}, {"path", other}, {"keys", {"fov"}}});
        EXPECT_TRUE(error_of(copy).starts_with("no corvanel.json in ")) << error_of(copy);
        auto transfer = call("transfer_settings", {{"id", id}, {"fromId", "theirs"}, {"parts", {"keys"}}});
        EXPECT_TRUE(error_of(transfer).starts_with("no corvanel.json in ")) << error_of(transfer);
    }
    // A refused call must not leave a folder behind, neither under the requested id nor under this
    // dotted name.
    EXPECT_FALSE(fs::exists(data / "instances" / ".not-an-instance"));
    EXPECT_FALSE(fs::exists(data / "instances" / "nobody"));
}

TEST_F(OptionsCommands, TransferPicksItsSourceAndRepliesInOrder) {
    fs::path ours = add("ours", "Ours");
    fs::path theirs = add("theirs", "Theirs");
    // The two sources bind jump to different keys, `z` here and `y` in the other folder, so the
    // copied line shows which one was read.
    write_text(theirs / "options.txt", "key_key.jump:key.keyboard.z\n");
    TempDir elsewhere;
    write_text(elsewhere / "options.txt", "key_key.jump:key.keyboard.y\n");

    // Leaving both sources out and sending both as null, as in the next call, must give the same
    // answer.
    EXPECT_EQ(error_of(call("transfer_settings", {{"id", "ours"}, {"parts", {"keys"}}})), "Pick where to copy from.");
    EXPECT_EQ(error_of(call("transfer_settings",
                            {{"id", "ours"}, {"fromId", nullptr}, {"fromPath", nullptr}, {"parts", {"keys"}}})),
              "Pick where to copy from.");
    EXPECT_EQ(error_of(call("transfer_settings",
                            {{"id", "ours"}, {"fromPath", (data / "nope").string()}, {"parts", {"keys"}}})),
              "That folder does not exist.");
    EXPECT_EQ(error_of(call("transfer_settings", {{"id", "ours"}, {"fromId", "ours"}, {"parts", {"keys"}}})),
              "That is this instance's own folder.");
    // The added `/.` spells the same folder differently, so comparing the two paths as plain text
    // would miss it.
    EXPECT_EQ(
        error_of(call("transfer_settings", {{"id", "ours"}, {"fromPath", ours.string() + "/."}, {"parts", {"keys"}}})),
        "That is this instance's own folder.");
    // A single part still has to be sent as a list.
    EXPECT_TRUE(error_of(call("transfer_settings", {{"id", "ours"}, {"fromId", "theirs"}, {"parts", "keys"}}))
                    .starts_with("invalid args `parts` for command `transfer_settings`"));

    // fromId wins over fromPath; nothing to back up gives a null backup.
    auto reply = call("transfer_settings", {{"id", "ours"},
                                            {"fromId", "theirs"},
                                            {"fromPath", elsewhere.path().string()},
                                            {"parts", {"servers", "keys"}}});
    ASSERT_TRUE(reply) << reply.error();
    // The source has no server list, which is reported as missing and does not fail the call. The
    // backup is null because `ours` had no options file yet.
    EXPECT_EQ(reply->dump(), R"({"copied":["Key binds"],"missing":["Server list"],"backup":null,"notes":[]})");
    EXPECT_EQ(read_text(ours / "options.txt"), "key_key.jump:key.keyboard.z\n");

    auto from_path =
        call("transfer_settings", {{"id", "ours"}, {"fromPath", elsewhere.path().string()}, {"parts", {"keys"}}});
    ASSERT_TRUE(from_path) << from_path.error();
    // The first transfer created `options.txt`, so this one has something to back up. Just the
    // start of the backup path is compared; the rest of the name is left open.
    EXPECT_TRUE((*from_path)["backup"].get<std::string>().starts_with((ours / ".backups" / "settings-").string()));
    EXPECT_EQ(read_text(ours / "options.txt"), "key_key.jump:key.keyboard.y\n");

    // A Prism instance of 1.12: its key numbers stay out, and the reply says why.
    write_text(elsewhere / "options.txt", "version:1343\nkey_key.jump:57\n");
    auto old_game =
        call("transfer_settings", {{"id", "ours"}, {"fromPath", elsewhere.path().string()}, {"parts", {"keys"}}});
    ASSERT_TRUE(old_game) << old_game.error();
    // The call succeeds although nothing was copied, so a caller has to look at `copied` and
    // `notes`. The binding to `y` from the previous transfer must survive.
    EXPECT_EQ((*old_game)["copied"], Json::array());
    EXPECT_EQ((*old_game)["notes"].size(), 1u);
    EXPECT_EQ(read_text(ours / "options.txt"), "key_key.jump:key.keyboard.y\n");
}

TEST_F(OptionsCommands, SettingsSourcesLeaveTheAskingInstanceOut) {
    write_text(add("ours", "Ours") / "options.txt", "fov:1\n");
    write_text(add("theirs", "Theirs") / "options.txt", "fov:1\n");
    auto reply = call("settings_sources", {{"id", "ours"}});
    ASSERT_TRUE(reply) << reply.error();
    // More sources may follow, so the test asks for at least one and checks the first.
    ASSERT_GE(reply->size(), 1u);
    // The path names the options file itself, the form that `compare_settings` and `copy_settings`
    // accept.
    EXPECT_EQ((*reply)[0].dump(), R"({"label":"Theirs","launcher":"Instance","path":")" +
                                      (data / "instances" / "theirs" / "options.txt").string() + R"("})");
}

}  // namespace
}  // namespace corvanel
