#include "app/discord.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "app/state.hpp"
#include "tests/support/fake_discord.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::DiscordFrame;
using testing::FakeDiscord;
using testing::TempDir;
using testing::TestServer;
using testing::wait_until;

// The activity of a frame, or null for a clear.
Json activity_of(const DiscordFrame& frame) { return Json::parse(frame.payload)["args"]["activity"]; }

class Presence : public ::testing::Test {
protected:
    void SetUp() override {
        web.get("/discord.json", [id = app_id](const httplib::Request&, httplib::Response& response) {
            std::lock_guard guard(id->lock);
            std::this_thread::sleep_for(id->delay);
            response.set_content(R"({"app_id":")" + id->text + R"("})", "application/json");
        });
        PresenceOptions& options = app->presence.options;
        options.env = [dir = runtime.path().string()](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "XDG_RUNTIME_DIR") return dir;
            return std::nullopt;
        };
        app->endpoints.web_base = web.base_url();
        options.wall_ms = [] { return std::uint64_t(1'700'000'000'123); };
        options.pid = 4242;
        options.update_wait = 300ms;
        options.reply_timeout = 300ms;
        options.monotonic = [now = clock] { return Clock::time_point(Clock::duration(now->load())); };
    }

    // The worker has handled every update sent so far and then a retry turn
    // with nothing new: what it would do on its own by now, it has done.
    void expect_at_rest() {
        PresenceChannel& channel = presence_sender(*app).channel();
        auto from = channel.quiet_turns();
        EXPECT_TRUE(wait_until([&] { return channel.quiet_turns() >= from + 2; }));
    }

    std::string command_text(const std::string& activity) const {
        return R"({"args":{"activity":)" + activity + R"(,"pid":4242},"cmd":"SET_ACTIVITY","nonce":"1700000000123"})";
    }

    struct ServedId {
        std::mutex lock;
        std::string text = "12345678901234567";
        std::chrono::milliseconds delay{0};
    };
    std::shared_ptr<ServedId> app_id = std::make_shared<ServedId>();
    std::shared_ptr<std::atomic<Clock::rep>> clock = std::make_shared<std::atomic<Clock::rep>>(0);
    TempDir runtime;
    TestServer web;
    std::unique_ptr<App> app = std::make_unique<App>();
};

TEST_F(Presence, ShowsTheGameAndWhereThePlayerIs) {
    FakeDiscord discord(runtime.path());
    start_presence(*app, "1.21.4", 1'700'000'000'999);
    ASSERT_TRUE(discord.wait_for_frames(2));
    auto frames = discord.frames();
    EXPECT_EQ(frames[0].opcode, 0u);
    EXPECT_EQ(frames[0].payload, R"({"client_id":"12345678901234567","v":1})");
    EXPECT_EQ(frames[1].opcode, 1u);
    std::string base = web.base_url();
    EXPECT_EQ(frames[1].payload,
              command_text(R"({"assets":{"large_image":")" + base + R"(/img/discord.png",)" +
                           R"("large_text":"Corvanel Client · Minecraft 1.21.4"},"buttons":[{"label":)" +
                           R"("Get Corvanel Client","url":")" + base + R"("}],"details":"Starting up",)" +
                           R"("state":"With Corvanel Client","timestamps":{"start":1700000000}})"));

    std::string server;
    for (int i = 0; i < 100; ++i) server += "é";
    set_presence_place(*app, "server", server);
    set_presence_switches(*app, true, false);
    set_presence_place(*app, "server", server);
    set_presence_place(*app, "world", std::nullopt);
    ASSERT_TRUE(discord.wait_for_frames(5));
    frames = discord.frames();
    EXPECT_EQ(activity_of(frames[2])["details"], "On " + server.substr(0, 120));
    EXPECT_EQ(activity_of(frames[3])["details"], "On a server");
    EXPECT_EQ(activity_of(frames[4])["details"], "In a singleplayer world");
    EXPECT_EQ(activity_of(frames[4])["timestamps"]["start"], 1'700'000'000);
    for (const auto& frame : frames) EXPECT_EQ(frame.connection, 1);
    EXPECT_EQ(web.hits("/discord.json"), 1);

    bool named = false;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        named = named || name == "discord-status";
    }
    EXPECT_TRUE(named);
}

TEST_F(Presence, TheSwitchShowsAndClearsOverOneConnection) {
    FakeDiscord discord(runtime.path());
    // Switched off, a game is still recorded but nothing is shown.
    set_presence_switches(*app, false, true);
    start_presence(*app, "1.20.1", 5'000);
    expect_at_rest();
    EXPECT_EQ(discord.connections(), 0);
    EXPECT_EQ(web.hits("/discord.json"), 0);

    set_presence_switches(*app, true, true);
    push_presence(*app);
    ASSERT_TRUE(discord.wait_for_frames(2));
    EXPECT_EQ(activity_of(discord.frames()[1])["details"], "Starting up");
    set_presence_switches(*app, false, true);
    push_presence(*app);
    set_presence_switches(*app, true, true);
    push_presence(*app);
    clear_presence_game(*app);
    ASSERT_TRUE(discord.wait_for_frames(5));
    auto frames = discord.frames();
    EXPECT_EQ(frames[2].payload, command_text("null"));
    EXPECT_EQ(activity_of(frames[3])["assets"]["large_text"], "Corvanel Client · Minecraft 1.20.1");
    EXPECT_EQ(frames[4].payload, command_text("null"));
    // A clear keeps the connection, and a new game uses it.
    start_presence(*app, "1.21", 9'000);
    ASSERT_TRUE(discord.wait_for_frames(6));
    EXPECT_EQ(discord.frames()[5].connection, 1);
    EXPECT_EQ(discord.connections(), 1);
    EXPECT_EQ(discord.closed_connections(), 0);
}

TEST_F(Presence, APlaceWithoutAGameChangesNothing) {
    FakeDiscord discord(runtime.path());
    set_presence_place(*app, "world", std::nullopt);
    clear_presence_game(*app);
    expect_at_rest();  // past a retry
    EXPECT_EQ(discord.connections(), 0);
    EXPECT_EQ(web.hits("/discord.json"), 0);
    start_presence(*app, "1.21", 9'000);
    ASSERT_TRUE(discord.wait_for_frames(2));
    EXPECT_EQ(activity_of(discord.frames()[1])["details"], "Starting up");
}

TEST_F(Presence, TheLaterOfTwoGamesIsShown) {
    FakeDiscord discord(runtime.path());
    start_presence(*app, "1.20.1", 1'000'000);
    start_presence(*app, "1.21.4", 2'000'999);
    clear_presence_game(*app);
    ASSERT_TRUE(discord.wait_for_frames(4));
    auto frames = discord.frames();
    EXPECT_EQ(activity_of(frames[1])["timestamps"]["start"], 1000);
    EXPECT_EQ(activity_of(frames[2])["assets"]["large_text"], "Corvanel Client · Minecraft 1.21.4");
    EXPECT_EQ(activity_of(frames[2])["timestamps"]["start"], 2000);
    EXPECT_TRUE(activity_of(frames[3]).is_null());
}

TEST_F(Presence, UpdatesDuringASlowFetchFollowInOrder) {
    FakeDiscord discord(runtime.path());
    app_id->delay = 500ms;
    start_presence(*app, "1.21", 9'000);
    ASSERT_TRUE(wait_until([&] { return web.requests().size() == 1; }));
    set_presence_place(*app, "world", std::nullopt);
    set_presence_place(*app, "server", "Hub");
    ASSERT_TRUE(discord.wait_for_frames(4));
    auto frames = discord.frames();
    EXPECT_EQ(frames[0].opcode, 0u);
    EXPECT_EQ(activity_of(frames[1])["details"], "Starting up");
    EXPECT_EQ(activity_of(frames[2])["details"], "In a singleplayer world");
    EXPECT_EQ(activity_of(frames[3])["details"], "On Hub");
}

TEST_F(Presence, ASilentDiscordIsLeftAndTriedAgain) {
    FakeDiscord discord(runtime.path());
    discord.set_silent(true);
    start_presence(*app, "1.21", 9'000);
    ASSERT_TRUE(discord.wait_for_closed(1));  // no answer to the handshake in time
    ASSERT_TRUE(discord.wait_for_connections(2));
    discord.set_silent(false);
    ASSERT_TRUE(wait_until([&] {
        auto frames = discord.frames();
        return !frames.empty() && frames.back().opcode == 1;
    }));
    auto frames = discord.frames();
    EXPECT_GE(frames.back().connection, 2);
    EXPECT_EQ(activity_of(frames.back())["details"], "Starting up");
    EXPECT_EQ(web.hits("/discord.json"), 1);  // the id, once known, is kept
}

TEST_F(Presence, DiscordStartedLaterIsFound) {
    start_presence(*app, "1.21", 9'000);
    ASSERT_TRUE(wait_until([&] { return web.hits("/discord.json") == 1; }));
    FakeDiscord discord(runtime.path());
    ASSERT_TRUE(discord.wait_for_frames(2));
    EXPECT_EQ(activity_of(discord.frames()[1])["details"], "Starting up");
    // The worker leaves with the application, closing its connection.
    app.reset();
    EXPECT_TRUE(discord.wait_for_closed(1));
}

int threads_named(const std::string& name) {
    int count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(entry.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) ++count;
    }
    return count;
}

// The worker fetches through a client of its own: quitting while the web site
// has not answered ends the fetch and joins the thread, whichever way the App
// is left, so nothing of it runs on while the program ends.
TEST_F(Presence, QuittingDuringAFetchJoinsTheWorker) {
    struct Way {
        const char* name;
        std::function<void(std::unique_ptr<App>&)> quit;
    };
    const Way ways[] = {
        {"stop_presence", [](std::unique_ptr<App>& app) { stop_presence(*app); }},
        {"the App goes", [](std::unique_ptr<App>& app) { app.reset(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        // The web site holds the fetch until the test is done with it.
        auto answer = std::make_shared<std::promise<void>>();
        std::shared_future<void> answered = answer->get_future().share();
        web.get("/discord.json", [answered](const httplib::Request&, httplib::Response& response) {
            answered.wait();
            response.set_content(R"({"app_id":"12345678901234567"})", "application/json");
        });
        struct Answer {
            std::shared_ptr<std::promise<void>> promise;
            ~Answer() { promise->set_value(); }
        } answer_at_end{answer};
        auto options = app->presence.options;
        app = std::make_unique<App>();
        app->presence.options = options;
        app->endpoints.web_base = web.base_url();
        int fetched = web.hits("/discord.json");

        start_presence(*app, "1.21", 9'000);
        ASSERT_TRUE(wait_until([&] { return web.hits("/discord.json") == fetched + 1; }));
        // The worker, and the driver of the client it fetches with, which takes its name.
        ASSERT_GE(threads_named("discord-status"), 1);
        way.quit(app);
        EXPECT_EQ(threads_named("discord-status"), 0);
        if (app) {
            start_presence(*app, "1.21", 10'000);  // dropped: no worker starts again
            EXPECT_EQ(threads_named("discord-status"), 0);
        }
        app = std::make_unique<App>();
        app->presence.options = options;
    }
}

TEST_F(Presence, OnlyA17To20DigitIdConnects) {
    for (auto [id, accepted] : std::vector<std::pair<std::string, bool>>{{"1234567890123456", false},
                                                                         {"12345678901234567", true},
                                                                         {"12345678901234567890", true},
                                                                         {"123456789012345678901", false}}) {
        SCOPED_TRACE(id);
        {
            std::lock_guard guard(app_id->lock);
            app_id->text = id;
        }
        auto options = app->presence.options;
        app = std::make_unique<App>();
        app->presence.options = options;
        app->endpoints.web_base = web.base_url();
        int fetched = web.hits("/discord.json");
        FakeDiscord discord(runtime.path());
        start_presence(*app, "1.21", 9'000);
        if (accepted) {
            ASSERT_TRUE(discord.wait_for_frames(1));
            EXPECT_EQ(Json::parse(discord.frames()[0].payload)["client_id"], id);
            continue;
        }
        ASSERT_TRUE(wait_until([&] { return web.hits("/discord.json") == fetched + 1; }));
        // Retried every period, but fetched again only 600 s after the last fetch.
        expect_at_rest();
        EXPECT_EQ(web.hits("/discord.json"), fetched + 1);
        EXPECT_EQ(discord.connections(), 0);
        *clock += std::chrono::duration_cast<Clock::duration>(600s).count();
        EXPECT_TRUE(wait_until([&] { return web.hits("/discord.json") == fetched + 2; }));
        EXPECT_EQ(discord.connections(), 0);
    }
}

}  // namespace
}  // namespace corvanel
