/*
 * Tests the server commands: the list of places to jump back into, the status ping, and starting a
 * game straight into a server or world. The first two run against a temporary data folder and a
 * local status server. The last is given a launch function that records its arguments in globals
 * and can be told to fail, so the checks see what would be launched without starting a game. Tests
 * that use those globals clear them before each check.
 */
#include "app/commands/servers.hpp"

#include <gtest/gtest.h>

#include "tests/support/command_harness.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/nbt_builder.hpp"
#include "tests/support/status_server.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using namespace corvanel::testing;

// The folder is declared ahead of the harness, so it is destroyed after it and outlives whatever
// the harness still has open there.
class ServerCommands : public ::testing::Test {
protected:
    void SetUp() override { harness.app.data_dir = data.path(); }
    TempDir data;
    CommandHarness harness;
};

TEST_F(ServerCommands, JumpInAnswersTheCollectedLists) {
    InstanceMeta meta = sample_meta("pack", "My Pack");
    // The recent entry and the one in servers.dat differ in capitals, yet the reply joins them: it
    // shows the spelling of servers.dat with the time 42 from the instance. As the saved server
    // has no name, its address serves as one.
    meta.recent_servers = {{"hub.net", 42}};
    fs::path dir = save_instance(data.path(), meta);
    write_text(dir / "servers.dat",
               nbt_file(nbt_compound(
                   {{"servers", nbt_list(nbt_compound_type, {nbt_compound({{"ip", nbt_string("HUB.net")}})})}})));

    auto reply = harness.call("jump_in");
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(reply->dump(), R"({"servers":[{"instance_id":"pack","instance_name":"My Pack","name":"HUB.net",)"
                             R"("ip":"HUB.net","icon":null,"last_ms":42}],"worlds":[]})");
}

TEST_F(ServerCommands, PingServerAnswersAStatusEvenWhenOffline) {
    StatusServer server(status_packet(R"({"players":{"online":1,"max":2},"description":"hi","version":{"name":"v"}})"));
    auto reply = harness.call("ping_server", {{"ip", server.address()}});
    ASSERT_TRUE(reply) << reply.error();
    (*reply)["latency_ms"] = 0;
    // The measured latency changes from run to run, so it was overwritten with 0 before this
    // comparison.
    EXPECT_EQ(reply->dump(),
              R"({"online":true,"players":1,"max_players":2,"motd":"hi","version":"v","latency_ms":0,"favicon":null})");

    // An address that cannot be reached is a successful reply with online false and null numbers,
    // not an error.
    auto offline = harness.call("ping_server", {{"ip", ""}});
    ASSERT_TRUE(offline) << offline.error();
    EXPECT_EQ(
        offline->dump(),
        R"({"online":false,"players":null,"max_players":null,"motd":"","version":"","latency_ms":null,"favicon":null})");
}

// What the launch was handed; the launch itself is another module's.
struct LaunchCall {
    std::string id;
    std::vector<std::string> game_args;
};
std::vector<LaunchCall> launches;
// When set, the recording launch fails with this text. It outlives a single test, so whoever sets
// it must reset it.
std::optional<std::string> launch_failure;

// Id and arguments are taken by value, so the coroutine owns them for as long as it runs. The call
// is recorded before the failure is considered, so a failed launch is counted too.
Async<Status> recording_launch(CommandContext&, std::string id, std::vector<std::string> extra_game_args) {
    launches.push_back({std::move(id), std::move(extra_game_args)});
    if (launch_failure) co_return fail(*launch_failure);
    co_return Status{};
}

TEST_F(ServerCommands, PlayIntoHandsTheQuickPlayArgumentsToTheLaunch) {
    using Args = std::vector<std::string>;
    struct Case {
        std::optional<std::string> server, world;
        Args expected;
    };
    // A server that is not blank wins over a world and is trimmed; a blank one counts as absent
    // and lets the world through. The world keeps its spaces, since " My World " must match a
    // folder name exactly.
    const Case cases[] = {
        {"play.net", "World", {"--quickPlayMultiplayer", "play.net"}},
        {"  play.net:25566 ", std::nullopt, {"--quickPlayMultiplayer", "play.net:25566"}},
        {"   ", "World", {"--quickPlaySingleplayer", "World"}},
        {std::nullopt, " My World ", {"--quickPlaySingleplayer", " My World "}},
    };
    auto ctx = harness.ctx();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected.back());
        launches.clear();
        auto reply = block_on(play_into_with(ctx, "pack", c.server, c.world, recording_launch));
        ASSERT_TRUE(reply) << reply.error().text();
        EXPECT_TRUE(reply->is_null());
        ASSERT_EQ(launches.size(), 1u);
        EXPECT_EQ(launches[0].id, "pack");
        EXPECT_EQ(launches[0].game_args, c.expected);
    }

    launches.clear();
    launch_failure = "This instance is already starting or running.";
    auto refused = block_on(play_into_with(ctx, "pack", std::string("play.net"), std::nullopt, recording_launch));
    launch_failure.reset();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "This instance is already starting or running.");

    launches.clear();
    // A world holding either kind of slash, an empty one and a missing one are all refused. The
    // list of launches stays empty, so the refusal comes before the launch is called.
    for (auto world : {std::optional<std::string>("a/b"), std::optional<std::string>("a\\b"),
                       std::optional<std::string>(""), std::optional<std::string>()}) {
        auto reply = block_on(play_into_with(ctx, "pack", std::nullopt, world, recording_launch));
        ASSERT_FALSE(reply);
        EXPECT_EQ(reply.error().text(), "Pick a server or a world.");
    }
    EXPECT_TRUE(launches.empty());

    // The same refusal by way of the registered command, where a JSON null stands for no server.
    auto dispatched = harness.call("play_into", {{"id", "pack"}, {"server", nullptr}, {"world", "x/y"}});
    ASSERT_FALSE(dispatched);
    EXPECT_EQ(dispatched.error(), "Pick a server or a world.");
}

}  // namespace
}  // namespace corvanel
