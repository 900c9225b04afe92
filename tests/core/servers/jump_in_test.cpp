/*
 * Builds small data directories on disk, each instance a folder below "instances" with its saved
 * meta, a servers.dat and worlds below "saves", and checks the lists that collect_jump_in merges
 * from all of them. The dates of servers come from the recent servers in the meta, those of worlds
 * from their level.dat. The remaining tests need no files: they pin down the JSON form of the
 * reply and the launch arguments made from a chosen server or world.
 */
#include "core/servers/jump_in.hpp"

#include <gtest/gtest.h>

#include "core/instances/instance.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/nbt_builder.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using namespace corvanel::testing;

// The name is the address with "n-" in front, so a test can tell whether a result took its name
// from this file or fell back to the address.
void write_servers(const fs::path& dir, const std::vector<std::string>& ips) {
    std::vector<Tag> servers;
    for (const auto& ip : ips)
        servers.push_back(nbt_compound({{"name", nbt_string("n-" + ip)}, {"ip", nbt_string(ip)}}));
    write_text(dir / "servers.dat", nbt_file(nbt_compound({{"servers", nbt_list(nbt_compound_type, servers)}})));
}

void write_world(const fs::path& dir, const std::string& folder, std::int64_t last_played) {
    auto level = nbt_compound(
        {{"Data", nbt_compound({{"LevelName", nbt_string(folder)}, {"LastPlayed", nbt_long(last_played)}})}});
    // Compressed here, whereas write_servers leaves its file raw; the two files are stored
    // differently and their readers are tested for that in the list tests.
    write_text(dir / "saves" / folder / "level.dat", gzip(nbt_file(level)));
}

// An instance saved in a folder of the given name, whatever its stored id.
fs::path make_instance(const fs::path& data, const std::string& folder, const std::string& id,
                       std::vector<RecentServer> recent) {
    InstanceMeta meta = sample_meta(id, "Name of " + id);
    meta.recent_servers = std::move(recent);
    fs::path dir = data / "instances" / folder;
    fs::create_directories(dir);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed save is recorded
    // here and the test carries on.
    EXPECT_TRUE(save_instance_meta(dir, meta));
    return dir;
}

// The same address in two instances stays two rows, each dated from its own instance's meta:
// shared.net is 200 in beta and 100 in alpha.
TEST(CollectJumpIn, DatesServersByTheirOwnInstanceAndPutsUndatedOnesLast) {
    TempDir data;
    // Alpha lists one address twice in different case. The expected date is 100, so the match
    // ignores case and the first record wins, even over a later one that is newer and spelled
    // exactly like the file.
    fs::path a =
        make_instance(data.path(), "folder-a", "alpha", {{"Shared.NET", 100}, {"shared.net", 999}, {"b.net", 300}});
    fs::path b = make_instance(data.path(), "folder-b", "beta", {{"shared.net", 200}});
    write_servers(a, {"undated-a.net", "shared.net", "b.net"});
    write_servers(b, {"shared.net", "undated-b.net"});
    // A folder without saved meta is no instance, so ghost.net must not show up in the result.
    fs::create_directories(data / "instances" / "no-meta");
    write_servers(data / "instances" / "no-meta", {"ghost.net"});

    JumpIn got = collect_jump_in(data.path());
    std::vector<std::tuple<std::string, std::string, std::optional<std::uint64_t>>> servers;
    for (const auto& s : got.servers) servers.emplace_back(s.instance_id, s.ip, s.last_ms);

    // Undated ones keep collection order: instances as listed, then the file's order.
    std::vector<std::string> listing;
    // Directory iteration has no specified order, so the test takes the listing itself and derives
    // from it which instance's undated servers come first.
    for (const auto& entry : fs::directory_iterator(data / "instances")) listing.push_back(entry.path().filename());
    auto a_first =
        std::find(listing.begin(), listing.end(), "folder-a") < std::find(listing.begin(), listing.end(), "folder-b");
    using Row = std::tuple<std::string, std::string, std::optional<std::uint64_t>>;
    std::vector<Row> expected = {{"alpha", "b.net", 300}, {"beta", "shared.net", 200}, {"alpha", "shared.net", 100}};
    if (a_first) {
        expected.push_back({"alpha", "undated-a.net", std::nullopt});
        expected.push_back({"beta", "undated-b.net", std::nullopt});
    } else {
        expected.push_back({"beta", "undated-b.net", std::nullopt});
        expected.push_back({"alpha", "undated-a.net", std::nullopt});
    }
    EXPECT_EQ(servers, expected);
    EXPECT_EQ(got.servers.front().instance_name, "Name of alpha");
    EXPECT_EQ(got.servers.front().name, "n-b.net");
}

// A server the game hides stays out even when it was played on lately.
TEST(CollectJumpIn, LeavesOutTheServersTheGameHides) {
    TempDir data;
    fs::path a = make_instance(data.path(), "folder-a", "alpha", {{"hidden.net", 500}, {"shown.net", 100}});
    auto entry = [](const std::string& ip, std::int8_t hidden) {
        return nbt_compound({{"name", nbt_string("n-" + ip)}, {"ip", nbt_string(ip)}, {"hidden", nbt_byte(hidden)}});
    };
    write_text(a / "servers.dat",
               nbt_file(nbt_compound(
                   {{"servers", nbt_list(nbt_compound_type, {entry("hidden.net", 1), entry("shown.net", 0)})}})));
    JumpIn got = collect_jump_in(data.path());
    // Without the filter, hidden.net with its 500 would lead the list. The assertion also guards
    // the front() call below against an empty list.
    ASSERT_EQ(got.servers.size(), 1u);
    EXPECT_EQ(got.servers.front().ip, "shown.net");
}

// Four instances with ten worlds and ten servers each give 40 of both kinds, so the limit of 30
// has to cut each list, and across instances rather than within one.
TEST(CollectJumpIn, KeepsTheThirtyNewestOfEach) {
    TempDir data;
    std::vector<std::int64_t> times;
    for (int instance = 0; instance < 4; ++instance) {
        fs::path dir = make_instance(data.path(), "i" + std::to_string(instance), "id" + std::to_string(instance), {});
        std::vector<std::string> ips;
        for (int k = 0; k < 10; ++k) {
            // 37 and 40 share no factor, so the 40 products leave 40 different remainders, in
            // scattered order: the first worlds get 1000, 1037, 1034 and 1031. The newest are thus
            // spread over all instances and not met in sorted order.
            std::int64_t at = 1000 + ((instance * 10 + k) * 37) % 40;  // 40 distinct times
            write_world(dir, "w" + std::to_string(k), at);
            times.push_back(at);
            ips.push_back("s" + std::to_string(instance) + "-" + std::to_string(k) + ".net");
        }
        // The instances have no recent servers, so these are all undated; the limit holds for them
        // too.
        write_servers(dir, ips);
    }
    JumpIn got = collect_jump_in(data.path());
    ASSERT_EQ(got.worlds.size(), 30u);
    ASSERT_EQ(got.servers.size(), 30u);
    // Sorting through reverse iterators puts the largest first. The 30 kept worlds then run from
    // 1039 down to 1010.
    std::sort(times.rbegin(), times.rend());
    for (std::size_t k = 0; k < 30; ++k) EXPECT_EQ(got.worlds[k].last_ms, static_cast<std::uint64_t>(times[k]));

    // A data directory without an "instances" folder is no error: both lists are empty, and they
    // are still written as empty arrays.
    TempDir empty;
    JumpIn none = collect_jump_in(empty.path());
    EXPECT_TRUE(none.servers.empty() && none.worlds.empty());
    EXPECT_EQ(to_json_value(none).value().dump(), R"({"servers":[],"worlds":[]})");
}

// Compares the dumped text, not the parsed value, so a changed key order or a key left out instead
// of written as null fails.
TEST(CollectJumpIn, WritesTheKeysInOrderWithNulls) {
    JumpIn reply;
    reply.servers.push_back({"id", "Name", "Hub", "hub.net", std::nullopt, std::nullopt});
    reply.worlds.push_back({"id", "Name", "w", "World", 5, std::nullopt});
    EXPECT_EQ(to_json_value(reply).value().dump(),
              R"({"servers":[{"instance_id":"id","instance_name":"Name","name":"Hub","ip":"hub.net","icon":null,)"
              R"("last_ms":null}],"worlds":[{"instance_id":"id","instance_name":"Name","folder":"w","name":"World",)"
              R"("last_ms":5,"icon_path":null}]})");
}

TEST(QuickPlayArgs, ServerFirstThenASafeWorld) {
    using Args = std::vector<std::string>;
    struct Case {
        std::optional<std::string> server, world;
        std::optional<Args> args;
    };
    // The server is trimmed, of Unicode spaces such as U+2003 and U+00A0 as well, and one that is
    // blank after that gives way to the world. The world name is passed on untouched, since its
    // spaces belong to the folder name, but an empty one or one with a slash or backslash is
    // refused.
    const Case cases[] = {
        {"play.net", "World", Args{"--quickPlayMultiplayer", "play.net"}},
        {"  play.net:25566 \t", std::nullopt, Args{"--quickPlayMultiplayer", "play.net:25566"}},
        {"\u2003play.net\u00A0", std::nullopt, Args{"--quickPlayMultiplayer", "play.net"}},
        {"   ", "World", Args{"--quickPlaySingleplayer", "World"}},
        {std::nullopt, " My World ", Args{"--quickPlaySingleplayer", " My World "}},
        {std::nullopt, "a/b", std::nullopt},
        {std::nullopt, "a\\b", std::nullopt},
        {std::nullopt, "", std::nullopt},
        {"", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server.value_or("<none>") + " | " + c.world.value_or("<none>"));
        auto args = quick_play_args(c.server, c.world);
        if (c.args) {
            ASSERT_TRUE(args);
            EXPECT_EQ(*args, *c.args);
        } else {
            ASSERT_FALSE(args);
            EXPECT_EQ(args.error().text(), "Pick a server or a world.");
        }
    }
}

}  // namespace
}  // namespace corvanel
