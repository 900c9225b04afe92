/*
 * Exercises the commands that list, read, change, copy and delete instances, mostly by calling
 * them by name and then reading the instance folder back from disk. The tests pair each success
 * with refusals, and after a refusal they check that the record, the icon or the folder is as it
 * was. Running games are simulated by marking an id in the app's game list. Some copy tests make
 * the system itself fail by building paths close to its length limit, and the last test calls the
 * snapshot text function directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "app/instances.hpp"
#include "core/instances/instance.hpp"
#include "core/instances/list.hpp"
#include "core/instances/ops.hpp"
#include "core/instances/spec.hpp"
#include "core/support/digest.hpp"
#include "core/support/files.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

class InstanceCommands : public ::testing::Test {
protected:
    void SetUp() override { app.data_dir = data.path(); }

    // Saves the record `corvanel.json` but no `instance.json`, so the result is an instance whose
    // game files are not installed. Tests that need the spec save it themselves.
    fs::path add(const std::string& id, const std::string& name) {
        InstanceMeta meta = testing::sample_meta(id, name);
        meta.created_ms = 10;
        return testing::save_instance(app.data_dir, meta);
    }
    // Reads the record from disk on each call, so a change shows up here once a command has saved
    // it. The result is dereferenced unchecked: the instance must exist.
    InstanceMeta meta_of(const std::string& id) { return *load_instance_meta(instance_dir(app.data_dir, id)); }
    testing::Reply call(const std::string& name, const Json& args = Json::object()) { return h.call(name, args); }
    // An unexpected success becomes a text that matches no expected message, so the comparison
    // fails readably instead of asking a successful reply for its error.
    std::string error_of(const testing::Reply& r) { return r ? std::string("(succeeded)") : r.error(); }

    TempDir data;
    testing::CommandHarness h;
    // A reference into the harness, so it must stay declared after `h`.
    App& app = h.app;
};

// A card tells an instance that can start from one whose game files were
// never installed.
TEST_F(InstanceCommands, CardsSayWhetherTheGameFilesAreInstalled) {
    fs::path dir = add("pack", "Pack");
    auto before = call("list_instances");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->at(0)["game_files"], false);
    // A spec with default values is enough: the card asks whether one is there, not what it holds.
    ASSERT_TRUE(save_instance_spec(dir, InstanceSpec{}));
    EXPECT_EQ(call("list_instances")->at(0)["game_files"], true);
}

TEST_F(InstanceCommands, ListAndGet) {
    EXPECT_EQ(call("list_instances")->dump(), "[]");
    fs::path dir = add("pack", "Pack");
    add("other", "Other");
    app.games.add_running("pack", nullptr);
    auto list = call("list_instances");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 2u);
    int running = 0;
    // Adds one for each card whose flag is right, whatever the order of the cards: `pack` gives
    // true == true, `other` gives false == false, so 2 means both are correct.
    for (const auto& card : *list) running += card["running"] == (card["id"] == "pack");
    EXPECT_EQ(running, 2);

    // Listing works without an `instance.json`, but the detail needs one and says which folder
    // lacks it.
    auto missing_spec = call("get_instance", {{"id", "pack"}});
    EXPECT_EQ(error_of(missing_spec),
              "no instance.json in " + dir.string() + "; install it first: No such file or directory");

    InstanceSpec launch;
    launch.java = "/java/bin/java";
    launch.java_version = "21.0.5";
    ASSERT_TRUE(save_instance_spec(dir, launch));
    auto detail = call("get_instance", {{"id", "pack"}});
    ASSERT_TRUE(detail) << detail.error();
    EXPECT_EQ((*detail)["running"], true);
    EXPECT_EQ((*detail)["java_path"], "/java/bin/java");
    EXPECT_EQ((*detail)["dir"], dir.string());
    EXPECT_TRUE((*detail)["graphics_preset"].is_null());
    // The detail has 33 keys in all; skipping the first 25 leaves the last eight, which are
    // compared in order. A key added anywhere fails the count, and a reordered tail fails the
    // second check.
    std::vector<std::string> tail;
    for (const auto& item : detail->items()) tail.push_back(item.key());
    EXPECT_EQ(tail.size(), 33u);
    EXPECT_EQ(std::vector<std::string>(tail.begin() + 25, tail.end()),
              (std::vector<std::string>{"path", "java_version", "fast_java", "java_path", "dir", "graphics_preset",
                                        "fps_results", "mods_backups"}));
    // An id that tries to climb out of the instances folder is turned into the fixed name
    // `.not-an-instance`, so the lookup misses instead of reaching another folder.
    EXPECT_EQ(
        error_of(call("get_instance", {{"id", "../pack"}})),
        "no corvanel.json in " + (data / "instances" / ".not-an-instance").string() + ": No such file or directory");
}

TEST_F(InstanceCommands, UpdateAppliesTheWholePatchOrNothing) {
    add("pack", "Pack");
    // One patch mixes values that are adjusted with ones that are passed over: the name is
    // trimmed, 512 MB is raised to the minimum of 1024, and neither the null nor the unknown key
    // makes it fail.
    ASSERT_TRUE(call("update_instance",
                     {{"id", "pack"}, {"patch", Json::parse(R"({"name":"  Survival  ","memory_mb":512,"gc":"auto",
        "app_cds":true,"fps_boost":null,"unknown":1})")}}));
    auto meta = meta_of("pack");
    EXPECT_EQ(meta.name, "Survival");
    EXPECT_EQ(meta.memory_mb, 1024u);
    EXPECT_EQ(meta.gc, "auto");
    EXPECT_TRUE(meta.app_cds);
    // A blank name keeps the old one rather than failing, and 65536 MB is lowered to the maximum
    // of 32768.
    ASSERT_TRUE(
        call("update_instance", {{"id", "pack"}, {"patch", Json::parse(R"({"name":"   ","memory_mb":65536})")}}));
    EXPECT_EQ(meta_of("pack").name, "Survival");
    EXPECT_EQ(meta_of("pack").memory_mb, 32768u);

    // The memory value in the next patch is valid, but it comes with a bad window mode. Comparing
    // the file's text after the refusals shows that the good half was not saved either.
    std::string before = read_text(instance_dir(data.path(), "pack") / "corvanel.json");
    EXPECT_EQ(
        error_of(call("update_instance",
                      {{"id", "pack"}, {"patch", Json::parse(R"({"memory_mb":4096,"window_mode":"Windowed"})")}})),
        "Unknown window mode.");
    EXPECT_EQ(error_of(call("update_instance", {{"id", "pack"}, {"patch", Json::parse(R"({"gc":"G1"})")}})),
              "Unknown garbage collector.");
    // With both values wrong, the window mode is the one reported, so it is checked before the
    // garbage collector.
    EXPECT_EQ(
        error_of(call("update_instance", {{"id", "pack"}, {"patch", Json::parse(R"({"gc":"x","window_mode":"x"})")}})),
        "Unknown window mode.");
    EXPECT_EQ(read_text(instance_dir(data.path(), "pack") / "corvanel.json"), before);
    EXPECT_TRUE(call("update_instance", {{"id", "pack"}, {"patch", Json::object()}}));
}

TEST_F(InstanceCommands, FavoriteCrashAndFpsResults) {
    fs::path dir = add("pack", "Pack");
    auto meta = meta_of("pack");
    meta.last_crash = new_diagnosis("unknown", "low", "Crashed", "");
    FpsResult r;
    r.at_ms = 5;
    // Two results share the time 5 and a third has 6. The time is what a delete goes by, so
    // deleting 5 takes both and leaves one of three.
    meta.fps_results = {r, r};
    r.at_ms = 6;
    meta.fps_results.push_back(r);
    ASSERT_TRUE(save_instance_meta(dir, meta));

    ASSERT_TRUE(call("set_favorite", {{"id", "pack"}, {"favorite", true}}));
    EXPECT_TRUE(meta_of("pack").favorite);
    ASSERT_TRUE(call("dismiss_crash", {{"id", "pack"}}));
    EXPECT_FALSE(meta_of("pack").last_crash);
    // A time that matches nothing still succeeds and removes nothing.
    ASSERT_TRUE(call("delete_fps_result", {{"id", "pack"}, {"atMs", 99}}));
    EXPECT_EQ(meta_of("pack").fps_results.size(), 3u);
    ASSERT_TRUE(call("delete_fps_result", {{"id", "pack"}, {"atMs", 5}}));
    ASSERT_EQ(meta_of("pack").fps_results.size(), 1u);
    EXPECT_EQ(meta_of("pack").fps_results[0].at_ms, 6u);
    EXPECT_FALSE(call("set_favorite", {{"id", "gone"}, {"favorite", true}}));
}

// The stored name of a picture: it follows the content, so its address changes with it.
std::string icon_name(const std::string& bytes, const std::string& ext) {
    // Takes the first 16 hex digits of the digest. `ext` is the lower-case extension the file is
    // stored with, not the one the picked file had.
    return "icon-" + digest_hex(HashKind::sha256, bytes).substr(0, 16) + "." + ext;
}

TEST_F(InstanceCommands, IconExtensionSizeAndReplacement) {
    fs::path dir = add("pack", "Pack");
    const std::string png = icon_name("png", "png");
    // Exactly `max_icon_bytes` is still accepted; `big.png` below is one byte over and is refused.
    const std::string jpeg = icon_name(std::string(max_icon_bytes, 'j'), "jpeg");
    TempDir images;
    // The upper-case extension is accepted and stored as `png`.
    write_text(images / "picture.PNG", "png");
    ASSERT_TRUE(call("set_instance_icon", {{"id", "pack"}, {"path", ((images / "picture.PNG")).string()}}));
    EXPECT_EQ(meta_of("pack").icon, png);
    EXPECT_EQ(read_text(dir / png), "png");

    write_text(images / "photo.jpeg", std::string(max_icon_bytes, 'j'));
    ASSERT_TRUE(call("set_instance_icon", {{"id", "pack"}, {"path", ((images / "photo.jpeg")).string()}}));
    EXPECT_EQ(meta_of("pack").icon, jpeg);
    EXPECT_FALSE(fs::exists(dir / png));

    write_text(images / "big.png", std::string(max_icon_bytes + 1, 'b'));
    write_text(images / "pic.bmp", "bmp");
    write_text(images / "noext", "x");
    write_text(images / ".png", "x");
    // For std::filesystem `.png` is a name without an extension, and so is a path ending in `..`,
    // even behind `a.png`. The missing file has a good extension, so it gets as far as the read
    // and reports the system's error.
    const std::pair<fs::path, std::string> refused[] = {
        {images / "big.png", "The image is larger than 8 MB."},
        {images / "pic.bmp", "Use a PNG, JPG, WebP or GIF image."},
        {images / "noext", "Use a PNG, JPG, WebP or GIF image."},
        {images / ".png", "Use a PNG, JPG, WebP or GIF image."},
        {images / "missing.png", "cannot read the image: No such file or directory"},
        {images.path() / "a.png" / "..", "Use a PNG, JPG, WebP or GIF image."},
    };
    for (const auto& [path, message] : refused) {
        SCOPED_TRACE(path);
        EXPECT_EQ(error_of(call("set_instance_icon", {{"id", "pack"}, {"path", (path).string()}})), message);
        EXPECT_EQ(meta_of("pack").icon, jpeg);
        EXPECT_TRUE(fs::exists(dir / jpeg));
    }
    // A path holding NUL is refused before it can be cut short.
    EXPECT_EQ(error_of(call("set_instance_icon",
                            {{"id", "pack"}, {"path", (images / "photo.jpeg").string() + std::string("\0.png", 5)}})),
              "the path holds a NUL character");

    // A copy that fails keeps the old icon: here a folder holds the temporary name.
    write_text(images / "new.gif", "gif");
    // Writing a file below `.icon.gif.part` makes that name a folder that is not empty, so the
    // copy cannot create its temporary file there.
    write_text(dir / ".icon.gif.part" / "blocker", "");
    EXPECT_EQ(
        error_of(call("set_instance_icon", {{"id", "pack"}, {"path", ((images / "new.gif")).string()}})).substr(0, 16),
        "copy the image: ");
    EXPECT_EQ(meta_of("pack").icon, jpeg);
    EXPECT_TRUE(fs::exists(dir / jpeg));
    EXPECT_FALSE(fs::exists(dir / icon_name("gif", "gif")));

    // Leaving out `path` clears the icon: the name goes from the record and the file from the
    // folder.
    ASSERT_TRUE(call("set_instance_icon", {{"id", "pack"}}));
    EXPECT_FALSE(meta_of("pack").icon);
    EXPECT_FALSE(fs::exists(dir / jpeg));
}

TEST_F(InstanceCommands, ANewPictureOfTheSameTypeGetsANewNameAndTheOldFileGoes) {
    // An icon stored by an earlier version under the fixed name stays readable.
    fs::path dir = add("pack", "Pack");
    write_text(dir / "icon.png", "old picture");
    auto meta = meta_of("pack");
    meta.icon = "icon.png";
    ASSERT_TRUE(save_instance_meta(dir, meta));
    auto list = call("list_instances");
    ASSERT_TRUE(list) << list.error();
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0]["icon_path"], (dir / "icon.png").string());

    TempDir images;
    std::string last;
    // The third round sends the same bytes as the second. The name then stays the same, so
    // removing the old file after storing the new one must not delete the picture just stored.
    for (const std::string bytes : {"first picture", "second picture", "second picture"}) {
        SCOPED_TRACE(bytes);
        write_text(images / "photo.png", bytes);
        ASSERT_TRUE(call("set_instance_icon", {{"id", "pack"}, {"path", (images / "photo.png").string()}}));
        std::string name = *meta_of("pack").icon;
        EXPECT_EQ(name, icon_name(bytes, "png"));
        EXPECT_EQ(read_text(dir / name), bytes);
        if (!last.empty() && last != name) {
            EXPECT_FALSE(fs::exists(dir / last));
        }
        last = name;
    }
    EXPECT_FALSE(fs::exists(dir / "icon.png"));
    std::vector<std::string> icons;
    // Looks at whatever starts with `icon`, so a leftover from an earlier round is found under any
    // name of that form.
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with("icon")) icons.push_back(entry.path().filename().string());
    EXPECT_EQ(icons, std::vector<std::string>{last});
}

TEST_F(InstanceCommands, DuplicateCopiesWhatBelongsAndResetsTheHistory) {
    fs::path dir = add("survival", "Survival");
    auto meta = meta_of("survival");
    // These fields get values other than their defaults, so that a reset can be told from a plain
    // copy. Favourite, playtime, last played time and mod backups are expected to be cleared.
    meta.favorite = true;
    meta.playtime_ms = 99;
    meta.last_played_ms = 50;
    meta.mods_backups = {{"mods-1", 1, "r", 0, 0}};
    FpsResult r;
    r.at_ms = 7;
    meta.fps_results = {r};
    meta.content["mods/a.jar"] = {"p", "v", "1", "A", std::nullopt, ContentKind::mod};
    meta.managed = {"kept"};
    ASSERT_TRUE(save_instance_meta(dir, meta));
    write_text(dir / "mods" / "a.jar", "jar");
    write_text(dir / "logs" / "latest.log", "log");
    write_text(dir / "crash-reports" / "c.txt", "c");
    write_text(dir / ".corvanel" / "backups" / "x", "x");
    write_text(dir / "download.part", "partial");
    write_text(dir / "options.txt", "fov:1\n");

    auto id = call("duplicate_instance", {{"id", "survival"}});
    ASSERT_TRUE(id) << id.error();
    EXPECT_EQ(*id, "survival-copy");
    fs::path copy = instance_dir(data.path(), "survival-copy");
    EXPECT_TRUE(fs::exists(copy / "mods" / "a.jar"));
    EXPECT_TRUE(fs::exists(copy / "options.txt"));
    for (const char* gone : {"logs", "crash-reports", ".corvanel", "download.part"})
        EXPECT_FALSE(fs::exists(copy / gone)) << gone;
    auto copied = meta_of("survival-copy");
    EXPECT_EQ(copied.id, "survival-copy");
    EXPECT_EQ(copied.name, "Survival copy");
    EXPECT_FALSE(copied.favorite);
    EXPECT_EQ(copied.playtime_ms, 0u);
    EXPECT_FALSE(copied.last_played_ms);
    EXPECT_TRUE(copied.mods_backups.empty());
    // FPS results, tracked content and managed entries describe the copied setup, so they are
    // carried over.
    EXPECT_EQ(copied.fps_results.size(), 1u);
    EXPECT_EQ(copied.content.size(), 1u);
    EXPECT_EQ(copied.managed, meta.managed);

    // `survival-copy` is taken by now, so the next free id gets the suffix `-2`.
    EXPECT_EQ(*call("duplicate_instance", {{"id", "survival"}}), "survival-copy-2");
    EXPECT_EQ(meta_of(*call("duplicate_instance", {{"id", "survival-copy"}})).name, "Survival copy copy");
    EXPECT_FALSE(call("duplicate_instance", {{"id", "gone"}}));
    app.games.add_running("survival", nullptr);
    EXPECT_EQ(error_of(call("duplicate_instance", {{"id", "survival"}})), "Close the game before duplicating it.");
}

// A folder under `base` whose path is exactly `length` bytes long. Paths near
// the system's limit make a copy fail even for root: the copy's folder name is
// longer than the source's.
fs::path folder_of_length(const fs::path& base, std::size_t length) {
    // `length` must exceed the base by at least two bytes. Each pass adds a slash and 200 letters
    // while that leaves room for one more slash and name. From a base of 20 bytes to 700 it goes
    // 221, 422, 623; the last name then has 700 - 623 - 1 = 76 letters. No name passes 202
    // letters, below the usual limit of 255 for one name.
    fs::path p = base;
    while (p.native().size() + 1 + 200 + 2 < length) p /= std::string(200, 'd');
    p /= std::string(length - p.native().size() - 1, 'e');
    return p;
}

// Linux allows 4096 bytes for a path including the closing NUL, which leaves 4095 for the text.
constexpr std::size_t path_max = 4095;

TEST_F(InstanceCommands, DuplicateWhoseCopyFailsLeavesNoFolder) {
    // The copy is "pack-copy", five bytes longer: a top-level file whose path
    // just fits in the source cannot be copied.
    app.data_dir = folder_of_length(data.path(), 4000 - std::string("/instances/pack").size());
    // `/instances/pack` is 15 bytes, so the data folder was made 3985 bytes long and this folder
    // comes to exactly 4000.
    fs::path dir = add("pack", "Pack");
    ASSERT_EQ(dir.native().size(), 4000u);
    // The name has 4095 - 2 - 4000 = 93 letters. In the source the path is 4000 + 1 + 93 = 4094
    // bytes and fits; under `pack-copy` it would be 4099, over the limit.
    fs::path file = dir / std::string(path_max - 2 - 4000, 'f');
    write_text(file, "x");
    auto id = call("duplicate_instance", {{"id", "pack"}});
    ASSERT_FALSE(id);
    // Five bytes for `copy `, two for the colon and space; the system's reason after them is not
    // compared.
    EXPECT_EQ(id.error().substr(0, 5 + file.string().size() + 2), "copy " + file.string() + ": ");
    EXPECT_FALSE(fs::exists(instance_dir(app.data_dir, "pack-copy")));
    EXPECT_TRUE(fs::exists(file));
}

TEST_F(InstanceCommands, DuplicateWhoseRecordSaveFailsLeavesNoFolder) {
    // The copy's corvanel.json just fits; the temporary file beside it does not.
    const std::string tail = "/instances/pack/corvanel.json";
    // The tail is 29 bytes, so the data folder gets 4095 - 5 - 29 = 4061. The source's record path
    // is then 4090 bytes, and the copy's, five longer, is exactly 4095.
    app.data_dir = folder_of_length(data.path(), path_max - 5 - tail.size());
    fs::path dir = instance_dir(app.data_dir, "pack");
    ASSERT_EQ((dir / "corvanel.json").native().size(), path_max - 5);
    InstanceMeta meta;
    meta.id = "pack";
    meta.name = "Pack";
    // Written in place, because saving goes through a longer temporary name and just five spare
    // bytes are left here.
    write_text(dir / "corvanel.json", *write_instance_meta(meta));
    auto id = call("duplicate_instance", {{"id", "pack"}});
    ASSERT_FALSE(id);
    EXPECT_FALSE(fs::exists(instance_dir(app.data_dir, "pack-copy")));
    EXPECT_TRUE(fs::exists(dir / "corvanel.json"));
}

TEST_F(InstanceCommands, DeleteMovesTheFolderToTheTrash) {
    // GLib reads XDG_DATA_HOME once per process; only this test trashes anything.
    ::setenv("XDG_DATA_HOME", (data / "xdg").c_str(), 1);
    fs::create_directories(data / "xdg");
    fs::path dir = add("pack", "Pack");
    write_text(dir / "options.txt", "fov:1\n");

    app.games.add_running("pack", nullptr);
    EXPECT_EQ(error_of(call("delete_instance", {{"id", "pack"}})), "Close the game first.");
    app.games.remove_running("pack", nullptr);
    EXPECT_TRUE(fs::exists(dir));
    ASSERT_TRUE(call("delete_instance", {{"id", "pack"}}));
    EXPECT_FALSE(fs::exists(dir));
    // The trash keeps the content under `files` and a matching `.trashinfo` record under `info`,
    // so both are checked.
    EXPECT_EQ(read_text(data / "xdg" / "Trash" / "files" / "pack" / "options.txt"), "fov:1\n");
    EXPECT_TRUE(fs::exists(data / "xdg" / "Trash" / "info" / "pack.trashinfo"));

    EXPECT_EQ(error_of(call("delete_instance", {{"id", "pack"}})), "the instance folder is no longer there");
    // An id cut short by NUL never reaches the instances folder itself.
    EXPECT_EQ(error_of(call("delete_instance", {{"id", std::string("\0", 1)}})),
              "the instance folder is no longer there");
    EXPECT_TRUE(fs::exists(data / "instances"));
}

TEST_F(InstanceCommands, SyncedKindsOnAndOff) {
    fs::path dir = add("pack", "Pack");
    write_text(dir / "options.txt", "fov:1\n");
    EXPECT_EQ(error_of(call("set_synced", {{"id", "pack"}, {"kind", "saves"}, {"on", true}})),
              "Unknown synced setting.");
    // This instance does not exist, yet the kind is what gets reported: it is checked before the
    // record is loaded.
    EXPECT_EQ(error_of(call("set_synced", {{"id", "gone"}, {"kind", "saves"}, {"on", true}})),
              "Unknown synced setting.");

    ASSERT_TRUE(call("set_synced", {{"id", "pack"}, {"kind", "options"}, {"on", true}}));
    ASSERT_TRUE(call("set_synced", {{"id", "pack"}, {"kind", "servers"}, {"on", true}}));
    EXPECT_EQ(meta_of("pack").synced, (std::vector<std::string>{"options", "servers"}));
    EXPECT_EQ(read_text(data / "synced" / "options.txt"), "fov:1\n");
    // Switching on a kind that is already on moves it to the end: `options, servers` becomes
    // `servers, options`, without a duplicate.
    ASSERT_TRUE(call("set_synced", {{"id", "pack"}, {"kind", "options"}, {"on", true}}));
    EXPECT_EQ(meta_of("pack").synced, (std::vector<std::string>{"servers", "options"}));
    EXPECT_TRUE(fs::exists(dir / ".backups"));  // the shared copy existed the second time

    // Switching off ends the link in the record but deletes neither the shared file nor the
    // instance's own.
    ASSERT_TRUE(call("set_synced", {{"id", "pack"}, {"kind", "options"}, {"on", false}}));
    EXPECT_EQ(meta_of("pack").synced, (std::vector<std::string>{"servers"}));
    EXPECT_TRUE(fs::exists(data / "synced" / "options.txt"));
    EXPECT_TRUE(fs::exists(dir / "options.txt"));

    // A failed switch-on saves nothing: the seed copy cannot be written.
    write_text(dir / "hotbar.nbt", "nbt");
    // A folder at the temporary path makes the write fail before the shared file can appear.
    write_text(replace_temp_path(data / "synced" / "hotbar.nbt") / "blocker", "");
    std::string before = read_text(dir / "corvanel.json");
    EXPECT_EQ(error_of(call("set_synced", {{"id", "pack"}, {"kind", "hotbars"}, {"on", true}})).substr(0, 6), "write ");
    EXPECT_EQ(read_text(dir / "corvanel.json"), before);
}

TEST_F(InstanceCommands, ApplyPresetRemembersTheNameAndDetailDetectsIt) {
    fs::path dir = add("pack", "Pack");
    // `get_instance` fails without a spec, and it is used below to read the detected preset.
    ASSERT_TRUE(save_instance_spec(dir, InstanceSpec{}));
    auto applied = call("apply_preset", {{"id", "pack"}, {"preset", "competitive"}});
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ((*applied)["preset"], "competitive");
    EXPECT_EQ((*applied)["applied"].size(), 12u);
    EXPECT_EQ(meta_of("pack").graphics_preset, "competitive");
    EXPECT_EQ((*call("get_instance", {{"id", "pack"}}))["graphics_preset"], "competitive");

    std::string before = read_text(dir / "corvanel.json");
    EXPECT_EQ(error_of(call("apply_preset", {{"id", "pack"}, {"preset", "ultra"}})), "unknown preset ultra");
    EXPECT_EQ(read_text(dir / "corvanel.json"), before);
    app.games.add_running("pack", nullptr);
    EXPECT_EQ(error_of(call("apply_preset", {{"id", "pack"}, {"preset", "pretty"}})),
              "Close the game before changing graphics settings (Minecraft saves its own on exit).");
}

TEST_F(InstanceCommands, SnapshotTextNamesTheActiveAccountAndTheme) {
    add("pack", "Pack");
    auto meta = meta_of("pack");
    app.settings.theme = "dark";
    // The text joins id, account, theme and the record's JSON with bars. `pack||dark|{` is 12
    // characters, the empty part between the first two bars meaning no account; with `abc` there
    // it is 15.
    EXPECT_EQ(instance_meta_to_json(app, "pack", meta).substr(0, 12), "pack||dark|{");
    app.accounts.active = "abc";  // not in the list: no usable account
    EXPECT_EQ(instance_meta_to_json(app, "pack", meta).substr(0, 12), "pack||dark|{");
    // A listed account with the matching uuid is enough for the active id to be used; its other
    // fields keep their defaults.
    app.accounts.accounts.emplace_back().uuid = "abc";
    EXPECT_EQ(instance_meta_to_json(app, "pack", meta).substr(0, 15), "pack|abc|dark|{");
}

}  // namespace
}  // namespace corvanel
