#include "core/options/transfer.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/support/record.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::read_text;
using testing::TempDir;
using testing::write_text;

class Transfer : public ::testing::Test {
protected:
    fs::path src() const { return dir / "src"; }
    fs::path dst() const { return dir / "dst"; }
    Result<TransferResult> run(const std::vector<std::string>& parts, std::uint64_t ms = 1000) {
        return transfer_instance_settings(src(), dst(), parts, ms);
    }
    void SetUp() override {
        fs::create_directories(src());
        fs::create_directories(dst());
    }
    TempDir dir;
};

TEST_F(Transfer, OptionLinesAreMergedByPart) {
    write_text(src() / "options.txt",
               "version:3955\nkey_key.jump:key.keyboard.z\nfov:0.9\nkey_key.drop:key.keyboard.x\n");
    write_text(dst() / "options.txt", "version:3700\nfov:0.1\nlang:en_us\nkey_key.jump:key.keyboard.space\n");

    auto keys = run({"keys", "keys"});
    ASSERT_TRUE(keys) << keys.error().text();
    EXPECT_EQ(keys->copied, std::vector<std::string>{"Key binds"});
    EXPECT_EQ(read_text(dst() / "options.txt"),
              "version:3700\nfov:0.1\nlang:en_us\nkey_key.jump:key.keyboard.z\nkey_key.drop:key.keyboard.x\n");
    ASSERT_TRUE(keys->backup);
    EXPECT_EQ(*keys->backup, (dst() / ".backups" / "settings-1000").string());
    EXPECT_EQ(read_text(fs::path(*keys->backup) / "options.txt"),
              "version:3700\nfov:0.1\nlang:en_us\nkey_key.jump:key.keyboard.space\n");

    auto options = run({"options"}, 2000);
    ASSERT_TRUE(options);
    EXPECT_EQ(read_text(dst() / "options.txt"),
              "version:3700\nfov:0.9\nlang:en_us\nkey_key.jump:key.keyboard.z\nkey_key.drop:key.keyboard.x\n");

    // Into an instance without options.txt: just the source's key lines, in its order.
    fs::remove(dst() / "options.txt");
    auto fresh = run({"keys"}, 3000);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(read_text(dst() / "options.txt"), "key_key.jump:key.keyboard.z\nkey_key.drop:key.keyboard.x\n");
    EXPECT_EQ(to_json_value(*fresh)->dump(), R"({"copied":["Key binds"],"missing":[],"backup":null,"notes":[]})");
}

// A 1.12 options.txt binds LWJGL 2 key numbers; a newer game reads them only
// through its upgrade, which the destination's kept version line stops.
TEST_F(Transfer, KeyNumbersOfOldGamesAreLeftOutWithANote) {
    const std::string left_out =
        "Key binds were left out: they come from Minecraft 1.12 or older, whose key numbers this game no longer "
        "reads.";
    const std::string modern = "version:3955\nkey_key.jump:key.keyboard.space\n";
    struct Case {
        std::string title, source, destination;
        bool copied;
    };
    const Case cases[] = {
        {"1.12", "version:1343\nkey_key.forward:17\nkey_key.attack:-100\nfov:0.5\n", modern, false},
        {"1.8, before the version line", "key_key.forward:17\nfov:0.5\n", modern, false},
        {"into an instance without options.txt", "version:1139\nkey_key.forward:17\n", "", false},
        {"the first version with named keys", "version:1344\nkey_key.forward:key.keyboard.w\n", modern, true},
        {"named keys without a version line", "key_key.forward:key.keyboard.w\n", modern, true},
        {"old into old", "version:1343\nkey_key.forward:17\n", "version:922\nkey_key.jump:57\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        write_text(src() / "options.txt", c.source);
        fs::remove(dst() / "options.txt");
        if (!c.destination.empty()) write_text(dst() / "options.txt", c.destination);
        auto done = run({"keys", "options"});
        ASSERT_TRUE(done) << done.error().text();
        std::string after = read_text(dst() / "options.txt");
        EXPECT_EQ(after.find("key_key.forward") != std::string::npos, c.copied) << after;
        if (c.copied) {
            EXPECT_EQ(done->copied, (std::vector<std::string>{"Key binds", "Game settings"}));
            EXPECT_TRUE(done->notes.empty());
        } else {
            EXPECT_EQ(done->copied, std::vector<std::string>{"Game settings"});
            EXPECT_EQ(done->missing, std::vector<std::string>{});
            EXPECT_EQ(done->notes, std::vector<std::string>{left_out});
            if (!c.destination.empty()) {
                EXPECT_NE(after.find("key_key.jump:key.keyboard.space"), std::string::npos) << after;
            }
        }
    }
}

TEST_F(Transfer, LabelsKeepTheirFixedOrder) {
    write_text(src() / "options.txt", "fov:1\n");
    write_text(src() / "servers.dat", "nbt");
    auto result = run({"corvanel", "servers", "config", "keys"});
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_EQ(result->copied, (std::vector<std::string>{"Key binds", "Server list"}));
    EXPECT_EQ(result->missing, (std::vector<std::string>{"Mod settings", "Corvanel modules and HUD"}));
    EXPECT_EQ(read_text(dst() / "servers.dat"), "nbt");

    fs::remove(src() / "options.txt");
    write_text(dst() / "options.txt", "fov:2\n");
    auto missing = run({"keys", "options"}, 5);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->missing, (std::vector<std::string>{"Key binds", "Game settings"}));
    EXPECT_EQ(read_text(dst() / "options.txt"), "fov:2\n");
    ASSERT_TRUE(missing->backup);  // backed up even though nothing came
    EXPECT_EQ(read_text(fs::path(*missing->backup) / "options.txt"), "fov:2\n");
}

TEST_F(Transfer, RefusalsComeBeforeAnyWrite) {
    write_text(src() / "options.txt", "fov:1\n");
    write_text(dst() / "options.txt", "fov:2\n");
    fs::create_symlink(dst(), dir / "link");
    struct Case {
        fs::path source;
        std::vector<std::string> parts;
        std::string message;
    };
    const Case cases[] = {
        {src(), {}, "Pick at least one thing to copy."},
        {src(), {"keys", "mods"}, "mods is not something the launcher copies"},
        {src(), {"Keys"}, "Keys is not something the launcher copies"},
        {src(), {"options "}, "options  is not something the launcher copies"},
        {dst(), {"keys"}, "That is this instance's own folder."},
        {dir / "link", {"keys"}, "That is this instance's own folder."},
        {dst() / ".", {"keys"}, "That is this instance's own folder."},
        {dst() / ".." / "dst", {"keys"}, "That is this instance's own folder."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source.string());
        auto result = transfer_instance_settings(c.source, dst(), c.parts, 1);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().text(), c.message);
    }
    EXPECT_EQ(read_text(dst() / "options.txt"), "fov:2\n");
    EXPECT_FALSE(fs::exists(dst() / ".backups"));
    auto neither = transfer_instance_settings(dir / "gone1", dir / "gone2", {"keys"}, 1);
    ASSERT_FALSE(neither);
    EXPECT_EQ(neither.error().text(), "That is this instance's own folder.");
}

TEST_F(Transfer, ConfigLeavesLoginDataAndTheClientFolderToTheirParts) {
    write_text(src() / "config" / "corvanel" / "hud.json", "hud");
    write_text(src() / "config" / "corvanel" / "online.json", "token");
    write_text(src() / "config" / "MyAccount.txt", "secret");
    write_text(src() / "config" / "sessions" / "x.json", "s");
    fs::create_directories(src() / "config" / "empty" / "deeper");

    auto config = run({"config"});
    ASSERT_TRUE(config) << config.error().text();
    EXPECT_EQ(config->missing, std::vector<std::string>{"Mod settings"});
    EXPECT_FALSE(fs::exists(dst() / "config"));
    EXPECT_FALSE(config->backup);

    auto client = run({"corvanel"}, 7);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->copied, std::vector<std::string>{"Corvanel modules and HUD"});
    EXPECT_EQ(read_text(dst() / "config" / "corvanel" / "hud.json"), "hud");
    EXPECT_FALSE(fs::exists(dst() / "config" / "corvanel" / "online.json"));

    write_text(src() / "config" / "sodium.json", "{}");
    write_text(dst() / "config" / "corvanel" / "online.json", "mine");
    write_text(dst() / "config" / "keep.json", "keep");
    auto again = run({"config"}, 8);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->copied, std::vector<std::string>{"Mod settings"});
    EXPECT_EQ(read_text(dst() / "config" / "sodium.json"), "{}");
    EXPECT_EQ(read_text(dst() / "config" / "keep.json"), "keep");
    EXPECT_FALSE(fs::exists(dst() / "config" / "empty"));
    // The whole config is saved first, but never its login data.
    fs::path backup = *again->backup;
    EXPECT_EQ(read_text(backup / "config" / "corvanel" / "hud.json"), "hud");
    EXPECT_EQ(read_text(backup / "config" / "keep.json"), "keep");
    EXPECT_FALSE(fs::exists(backup / "config" / "corvanel" / "online.json"));
}

TEST_F(Transfer, TwoTransfersInOneMillisecondKeepBothBackups) {
    write_text(src() / "servers.dat", "new");
    write_text(dst() / "servers.dat", "first");
    auto one = run({"servers"}, 42);
    write_text(dst() / "servers.dat", "second");
    auto two = run({"servers"}, 42);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(*one->backup, (dst() / ".backups" / "settings-42").string());
    EXPECT_EQ(*two->backup, (dst() / ".backups" / "settings-42-2").string());
    EXPECT_EQ(read_text(fs::path(*one->backup) / "servers.dat"), "first");
    EXPECT_EQ(read_text(fs::path(*two->backup) / "servers.dat"), "second");
}

TEST_F(Transfer, LinksAtTheDestinationAreReplacedAndOddSourcesFail) {
    write_text(src() / "servers.dat", "new");
    write_text(dir / "outside.dat", "outside");
    fs::create_symlink(dir / "outside.dat", dst() / "servers.dat");
    ASSERT_TRUE(run({"servers"}));
    EXPECT_EQ(read_text(dir / "outside.dat"), "outside");
    EXPECT_FALSE(fs::is_symlink(dst() / "servers.dat"));
    EXPECT_EQ(read_text(dst() / "servers.dat"), "new");

    // A link to a file comes as its contents; a link to a folder or a pipe fails.
    write_text(dir / "real.json", "real");
    fs::create_directories(src() / "config");
    fs::create_symlink(dir / "real.json", src() / "config" / "linked.json");
    auto linked = run({"config"}, 2);
    ASSERT_TRUE(linked) << linked.error().text();
    EXPECT_EQ(read_text(dst() / "config" / "linked.json"), "real");

    fs::create_directory_symlink(dir.path(), src() / "config" / "folder-link");
    auto folder = run({"config"}, 3);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().outermost(), "copy folder-link");
    fs::remove(src() / "config" / "folder-link");

    ASSERT_EQ(::mkfifo((src() / "config" / "pipe").c_str(), 0644), 0);
    auto pipe = run({"config"}, 4);
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().outermost(), "copy pipe");
}

TEST(TransferRules, LoginDataByComponent) {
    EXPECT_TRUE(path_has_login_data("mods/MyAccounts/x.json"));
    EXPECT_TRUE(path_has_login_data("Online.JSON"));
    EXPECT_FALSE(path_has_login_data("options.txt"));
    EXPECT_TRUE(skip_config_entry("corvanel/hud.json"));
    EXPECT_FALSE(skip_config_entry("Corvanel/hud.json"));
    EXPECT_FALSE(skip_config_entry("sodium/corvanel"));
    EXPECT_EQ(transfer_part_label("servers"), "Server list");
    EXPECT_EQ(transfer_part_label("other"), "other");
}

}  // namespace
}  // namespace corvanel
