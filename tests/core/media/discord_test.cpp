#include "core/media/discord_ipc.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "core/media/presence.hpp"

namespace corvanel {
namespace {

using namespace std::chrono_literals;

std::string header(std::uint32_t opcode, std::uint32_t length) {
    std::string out;
    for (std::uint32_t value : {opcode, length})
        for (int i = 0; i < 4; ++i) out.push_back(char((value >> (8 * i)) & 0xff));
    return out;
}

// Both ends of a connected stream socket.
struct SocketPair {
    SocketPair() {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        ours = OwnedFd(fds[0]);
        theirs = OwnedFd(fds[1]);
        set_receive_timeout(ours.get(), 2s);
    }
    std::string read_theirs(std::size_t size) {
        std::string out(size, '\0');
        std::size_t have = 0;
        while (have < size) {
            ssize_t n = ::recv(theirs.get(), out.data() + have, size - have, 0);
            if (n <= 0) break;
            have += std::size_t(n);
        }
        out.resize(have);
        return out;
    }
    void write_theirs(const std::string& bytes) {
        ASSERT_EQ(::send(theirs.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
    OwnedFd ours, theirs;
};

TEST(DiscordFrames, LittleEndianHeaderAndSortedCompactJson) {
    Json payload = Json::object();
    payload["z"] = 1;
    payload["a"] = {{"y", "·"}, {"b", nullptr}};
    std::string body = R"({"a":{"b":null,"y":"·"},"z":1})";
    EXPECT_EQ(sorted_json_text(payload), body);
    EXPECT_EQ(discord_frame(1, payload), header(1, std::uint32_t(body.size())) + body);
    EXPECT_EQ(discord_frame(0, discord_handshake("12345678901234567")),
              header(0, 39) + R"({"client_id":"12345678901234567","v":1})");
    EXPECT_EQ(sorted_json_text(discord_set_activity(std::nullopt, 77, 1700000000123)),
              R"({"args":{"activity":null,"pid":77},"cmd":"SET_ACTIVITY","nonce":"1700000000123"})");
}

TEST(DiscordFrames, RepliesUpTo64KiBAreRead) {
    struct Case {
        std::uint32_t announced;
        std::string body;
        std::string error;  // empty: the reply is read
    };
    std::string big = "\"" + std::string(65534, 'a') + "\"";
    for (const Case& c : std::vector<Case>{
             {65536, big, ""},
             {65537, big + " ", "reply too long"},
             {2, "{}", ""},
             {3, "{x}", "read Discord's reply"},
             {10, "{}", "Discord closed the connection"},
         }) {
        SCOPED_TRACE(c.announced);
        SocketPair pair;
        std::thread peer([&] {
            pair.read_theirs(8 + 2);
            pair.write_theirs(header(7, c.announced) + c.body);
            pair.theirs = OwnedFd();
        });
        auto reply = send_discord_frame(pair.ours.get(), 1, Json::object());
        peer.join();
        if (c.error.empty()) {
            ASSERT_TRUE(reply) << reply.error().text();
            EXPECT_EQ(sorted_json_text(*reply), c.body);
        } else {
            ASSERT_FALSE(reply);
            EXPECT_TRUE(reply.error().text().starts_with(c.error)) << reply.error().text();
        }
    }
}

TEST(DiscordFrames, ASilentPeerTimesOut) {
    SocketPair pair;
    set_receive_timeout(pair.ours.get(), 100ms);
    auto reply = send_discord_frame(pair.ours.get(), 0, Json::object());
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text(), "Discord did not answer in time");
    EXPECT_EQ(pair.read_theirs(10), header(0, 2) + "{}");
}

TEST(DiscordSockets, SearchOrder) {
    std::map<std::string, std::string> vars = {{"TMPDIR", "/t"}, {"TEMP", "/e"}};
    EnvLookup env = [&](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        return it == vars.end() ? std::nullopt : std::optional(it->second);
    };
    EXPECT_EQ(
        discord_socket_paths(env, 0),
        (std::vector<fs::path>{
            "/t/discord-ipc-0", "/t/app/com.discordapp.Discord/discord-ipc-0", "/t/snap.discord/discord-ipc-0",
            "/e/discord-ipc-0", "/e/app/com.discordapp.Discord/discord-ipc-0", "/e/snap.discord/discord-ipc-0",
            "/tmp/discord-ipc-0", "/tmp/app/com.discordapp.Discord/discord-ipc-0", "/tmp/snap.discord/discord-ipc-0"}));
    vars["XDG_RUNTIME_DIR"] = "/run/user/1000";
    vars["TMP"] = "/p";
    auto paths = discord_socket_paths(env, 9);
    ASSERT_EQ(paths.size(), 15u);
    EXPECT_EQ(paths.front(), "/run/user/1000/discord-ipc-9");
    EXPECT_EQ(paths[6], "/p/discord-ipc-9");
    EXPECT_EQ(paths.back(), "/tmp/snap.discord/discord-ipc-9");
}

TEST(DiscordPresence, ApplicationIdsAre17To20Digits) {
    for (auto [config, id] : std::vector<std::pair<std::string, std::optional<std::string>>>{
             {R"({"app_id":"1234567890123456"})", std::nullopt},
             {R"({"app_id":"12345678901234567"})", "12345678901234567"},
             {R"({"app_id":"12345678901234567890"})", "12345678901234567890"},
             {R"({"app_id":"123456789012345678901"})", std::nullopt},
             {R"({"app_id":"12345678901234567a"})", std::nullopt},
             {R"({"app_id":"１２３４５６７８９０１２３４５６７"})", std::nullopt},
             {R"({"app_id":12345678901234567})", std::nullopt},
             {R"({"id":"12345678901234567"})", std::nullopt},
             {R"(["12345678901234567"])", std::nullopt},
         }) {
        SCOPED_TRACE(config);
        EXPECT_EQ(presence_app_id(Json::parse(config)), id);
    }
}

TEST(DiscordPresence, WhereThePlayerIs) {
    std::string hundred;
    for (int i = 0; i < 50; ++i) hundred += "aé";
    std::string sixty;
    for (int i = 0; i < 30; ++i) sixty += "aé";
    struct Case {
        std::string where;
        std::optional<std::string> server;
        bool show;
        std::string details;
    };
    for (const Case& c : std::vector<Case>{
             {"world", "x", true, "In a singleplayer world"},
             {"server", hundred, true, "On " + sixty},
             {"server", hundred, false, "On a server"},
             {"server", "", true, "On a server"},
             {"server", std::nullopt, true, "On a server"},
             {"menu", "x", true, "On the title screen"},
             {"", std::nullopt, true, "On the title screen"},
             {"World", std::nullopt, true, "On the title screen"},
         }) {
        SCOPED_TRACE(c.where + " " + c.server.value_or("-"));
        EXPECT_EQ(presence_place_details(c.where, c.server, c.show), c.details);
    }
}

TEST(DiscordPresence, TheActivity) {
    PresenceGame game{"Starting up", "Corvanel Client · Minecraft 1.21.4", 1'700'000'000'999};
    EXPECT_EQ(sorted_json_text(presence_activity(game, "https://web.test")),
              R"({"assets":{"large_image":"https://web.test/img/discord.png",)"
              R"("large_text":"Corvanel Client · Minecraft 1.21.4"},)"
              R"("buttons":[{"label":"Get Corvanel Client","url":"https://web.test"}],)"
              R"("details":"Starting up","state":"With Corvanel Client","timestamps":{"start":1700000000}})");
}

TEST(DiscordPresence, TheChannelClosesWithItsLastSender) {
    auto channel = std::make_shared<PresenceChannel>();
    std::optional<PresenceSender> first(std::in_place, channel);
    std::optional<PresenceSender> second = *first;
    first->send(std::nullopt);
    PresenceUpdate update = Json(1);
    EXPECT_EQ(channel->receive(update, 10ms), PresenceChannel::Received::update);
    EXPECT_FALSE(update);
    EXPECT_EQ(channel->receive(update, 10ms), PresenceChannel::Received::timeout);
    first.reset();
    second->send(Json("last"));
    second.reset();
    // What was sent before the last sender went is still handed over.
    EXPECT_EQ(channel->receive(update, 10ms), PresenceChannel::Received::update);
    EXPECT_EQ(update, Json("last"));
    EXPECT_EQ(channel->receive(update, 10s), PresenceChannel::Received::closed);

    auto idle = std::make_shared<PresenceChannel>();
    std::optional<PresenceSender> sender(std::in_place, idle);
    sender->send(std::nullopt);  // a clear with nothing shown opens no connection
    std::thread worker([idle] { run_discord_presence(idle, PresenceOptions{}); });
    sender.reset();
    worker.join();
}

}  // namespace
}  // namespace corvanel
