/*
 * Writes NBT files by hand and checks what list_servers reads from servers.dat and list_worlds
 * from the level.dat files below "saves". Both return plain lists and report no error: a bad
 * servers.dat gives an empty list, while a bad level.dat still gives a world, with its folder as
 * name and the file's time as date. Worlds come newest first, which is why the tests set file
 * times themselves.
 */
#include "core/servers/lists.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>

#include "tests/support/nbt_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using namespace corvanel::testing;

// Takes a vector of pairs and not a map, so a test can choose the key order and even repeat a key,
// as the "ip twice" case does.
Tag server(std::vector<std::pair<std::string, Tag>> entries) { return nbt_compound(entries); }

std::string servers_file(const std::vector<Tag>& servers) {
    // The root tag gets a name on purpose: the reader must accept it rather than expect an empty
    // one.
    return nbt_file(nbt_compound({{"servers", nbt_list(nbt_compound_type, servers)}}), "root name");
}

TEST(ListServers, ReadsTheGamesListWithNamesAndIcons) {
    TempDir dir;
    write_text(dir / "servers.dat",
               servers_file({
                   server({{"name", nbt_string("Hub")},
                           {"ip", nbt_string("hub.example.net")},
                           {"icon", nbt_string("iVBORw0K")},
                           {"hidden", nbt_byte(0)}}),
                   server({{"name", nbt_string("No address")}}),
                   server({{"name", nbt_string("Blank")}, {"ip", nbt_string("  \t")}}),
                   server({{"name", nbt_string(" ")}, {"ip", nbt_string(" play.example.org:25566")}}),
                   server({{"ip", nbt_string("bare.example")}}),
               }));
    auto servers = list_servers(dir.path());
    // Entries with a missing or blank address are dropped. A missing or blank name is replaced by
    // the address, copied with its leading space, and the icon's base64 text gains the data URL
    // prefix.
    std::vector<ServerEntry> expected = {
        {"Hub", "hub.example.net", "data:image/png;base64,iVBORw0K"},
        {" play.example.org:25566", " play.example.org:25566", std::nullopt},
        {"bare.example", "bare.example", std::nullopt},
    };
    EXPECT_EQ(servers, expected);
}

// The game keeps servers marked "hidden" in the file and leaves them out of its
// list; it reads the flag as the low byte of a whole number.
TEST(ListServers, LeavesOutTheServersTheGameHides) {
    TempDir dir;
    write_text(dir / "servers.dat", servers_file({
                                        server({{"ip", nbt_string("shown.example")}, {"hidden", nbt_byte(0)}}),
                                        server({{"ip", nbt_string("hidden.example")}, {"hidden", nbt_byte(1)}}),
                                        server({{"hidden", nbt_int(257)}, {"ip", nbt_string("low-byte-one.example")}}),
                                        server({{"ip", nbt_string("low-byte-zero.example")}, {"hidden", nbt_int(256)}}),
                                        server({{"ip", nbt_string("text-flag.example")}, {"hidden", nbt_string("1")}}),
                                        server({{"ip", nbt_string("long-flag.example")}, {"hidden", nbt_long(-1)}}),
                                    }));
    std::vector<std::string> addresses;
    for (const auto& entry : list_servers(dir.path())) addresses.push_back(entry.ip);
    // 257 is 0x101, low byte 1, so it hides; 256 is 0x100, low byte 0, so it does not. The long -1
    // has low byte 0xFF and hides too, so any non-zero byte will do. A string is no number and is
    // ignored.
    EXPECT_EQ(addresses, (std::vector<std::string>{"shown.example", "low-byte-zero.example", "text-flag.example"}));
}

// The file is taken whole or not at all: a second entry whose ip is a number also costs the valid
// first entry its place. Compression counts as damage here, since servers.dat is read raw.
TEST(ListServers, FilesTheGameDidNotWriteGiveNoServers) {
    std::string good = servers_file({server({{"ip", nbt_string("a.net")}})});
    struct Case {
        std::string label, bytes;
        std::size_t count;
    };
    const Case cases[] = {
        {"raw", good, 1},
        {"gzipped", gzip(good), 0},
        {"no servers key", nbt_file(nbt_compound({{"other", nbt_int(1)}})), 0},
        {"empty list of end tags", nbt_file(nbt_compound({{"servers", nbt_list(0, {})}})), 0},
        {"ip as a number", servers_file({server({{"ip", nbt_string("a.net")}}), server({{"ip", nbt_int(5)}})}), 0},
        {"ip twice", servers_file({server({{"ip", nbt_string("a.net")}, {"ip", nbt_string("b.net")}})}), 0},
        {"servers not a list", nbt_file(nbt_compound({{"servers", nbt_string("x")}})), 0},
        {"root not a compound", nbt_file(nbt_string("x")), 0},
        {"cut short", good.substr(0, good.size() - 3), 0},
        {"empty file", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A new directory for each case, so no file of an earlier case can be read by mistake.
        TempDir dir;
        write_text(dir / "servers.dat", c.bytes);
        EXPECT_EQ(list_servers(dir.path()).size(), c.count);
    }
    // No servers.dat at all gives the same empty list as a broken one.
    TempDir none;
    EXPECT_TRUE(list_servers(none.path()).empty());
}

// Splits milliseconds into what utimes wants: 1600000000123 becomes 1600000000 seconds and 123000
// microseconds. Access and modification time get the same value. A failed assertion leaves only
// this helper, not the calling test.
void set_mtime_ms(const fs::path& path, std::uint64_t ms) {
    timeval times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(ms / 1000);
    times[0].tv_usec = times[1].tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
    ASSERT_EQ(::utimes(path.c_str(), times), 0);
}

std::string level(std::vector<std::pair<std::string, Tag>> data) {
    return nbt_file(nbt_compound({{"Data", nbt_compound(data)}}));
}

TEST(ListWorlds, NamesTimesAndIconsWithTheirFallbacks) {
    TempDir dir;
    // Not a whole second, so a reader that drops the milliseconds of the file time fails.
    const std::uint64_t file_ms = 1600000000123;
    struct World {
        std::string folder, bytes;
        std::string name;
        std::uint64_t last_ms;
    };
    // LastPlayed may be any whole-number type, but zero and negative values fall back to the file
    // time. An empty LevelName falls back to the folder, while a single space is kept. With a
    // double as LastPlayed the whole level is given up, so the name "F" is lost as well. Raw files
    // are read like gzipped ones.
    const World worlds[] = {
        {"gz", gzip(level({{"LevelName", nbt_string("Zipped")}, {"LastPlayed", nbt_long(1700000000500)}})), "Zipped",
         1700000000500},
        {"raw", level({{"LevelName", nbt_string("Raw")}, {"LastPlayed", nbt_int(1700000)}}), "Raw", 1700000},
        {"zero", gzip(level({{"LevelName", nbt_string("Zero")}, {"LastPlayed", nbt_long(0)}})), "Zero", file_ms},
        {"negative", gzip(level({{"LastPlayed", nbt_long(-5)}})), "negative", file_ms},
        {"space", gzip(level({{"LevelName", nbt_string(" ")}, {"LastPlayed", nbt_short(7)}})), " ", 7},
        {"empty", gzip(level({{"LevelName", nbt_string("")}, {"LastPlayed", nbt_byte(3)}})), "empty", 3},
        {"no-data", gzip(nbt_file(nbt_compound({{"Other", nbt_compound({})}}))), "no-data", file_ms},
        {"garbage", "this is no level", "garbage", file_ms},
        {"float", gzip(level({{"LevelName", nbt_string("F")}, {"LastPlayed", nbt_double(5)}})), "float", file_ms},
    };
    for (const auto& w : worlds) {
        write_text(dir / "saves" / w.folder / "level.dat", w.bytes);
        // Has to follow the write, which would set the modification time to now.
        set_mtime_ms(dir / "saves" / w.folder / "level.dat", file_ms);
    }
    // Neither a folder without level.dat nor a plain file in "saves" is a world; the size check
    // below fails if either is listed.
    fs::create_directories(dir / "saves" / "no-level");
    write_text(dir / "saves" / "a-file", "x");
    write_text(dir / "saves" / "gz" / "icon.png", "png");
    // A folder named icon.png is not an icon, so only "gz" is expected to have one.
    fs::create_directories(dir / "saves" / "raw" / "icon.png");

    auto listed = list_worlds(dir.path());
    ASSERT_EQ(listed.size(), std::size(worlds));
    for (const auto& w : worlds) {
        SCOPED_TRACE(w.folder);
        // Looked up by folder, because several worlds share the file time and their places among
        // each other depend on the directory listing.
        auto it = std::find_if(listed.begin(), listed.end(), [&](const WorldEntry& e) { return e.folder == w.folder; });
        ASSERT_NE(it, listed.end());
        EXPECT_EQ(it->name, w.name);
        EXPECT_EQ(it->last_ms, w.last_ms);
        EXPECT_EQ(it->icon_path.has_value(), w.folder == "gz");
    }
    EXPECT_EQ(listed.front().folder, "gz");
    EXPECT_EQ(listed.front().icon_path, (dir / "saves" / "gz" / "icon.png").string());
    // Equal neighbours are allowed, since the worlds that fell back to the file time tie.
    for (std::size_t k = 1; k < listed.size(); ++k) EXPECT_GE(listed[k - 1].last_ms, listed[k].last_ms);
}

TEST(ListWorlds, EqualTimesKeepTheFolderListingOrder) {
    TempDir dir;
    for (int k = 0; k < 12; ++k) {
        std::string folder = "w" + std::to_string(k);
        // Even numbers get 90 and odd ones 50, so each time is shared by six worlds and the sort
        // has to keep ties in place.
        write_text(dir / "saves" / folder / "level.dat", gzip(level({{"LastPlayed", nbt_long(k % 2 ? 50 : 90)}})));
    }
    std::vector<std::string> listing_order;
    // The order of directory iteration is unspecified; the expected list is built from what this
    // run reports, first the 90s and then the 50s, each in listing order.
    for (const auto& entry : fs::directory_iterator(dir / "saves")) listing_order.push_back(entry.path().filename());
    std::vector<std::string> expected;
    for (std::int64_t time : {90, 50})
        for (const auto& folder : listing_order)
            if ((std::stoi(folder.substr(1)) % 2 ? 50 : 90) == time) expected.push_back(folder);

    std::vector<std::string> got;
    for (const auto& world : list_worlds(dir.path())) got.push_back(world.folder);
    EXPECT_EQ(got, expected);
    TempDir none;
    EXPECT_TRUE(list_worlds(none.path()).empty());
}

}  // namespace
}  // namespace corvanel
