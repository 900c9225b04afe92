// Starting the game through the dispatcher as the interface does: the stand-in
// game on the machine's JVM for real runs, and the fake java that records its
// command line for the arguments a launch hands over.
#include "app/launch/launch.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <future>
#include <thread>

#include "app/events.hpp"
#include "app/launch/launch_gate.hpp"
#include "app/setup.hpp"
#include "core/accounts/skin_library.hpp"
#include "core/instances/spec.hpp"
#include "core/launch/game_output.hpp"
#include "core/launch/markers.hpp"
#include "core/support/settings.hpp"
#include "tests/app/launch/launching.hpp"
#include "tests/core/content/content_world.hpp"
#include "tests/core/launch/launch_fixture.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/test_server.hpp"

namespace corvanel {
namespace {

using namespace testing;

// One real run is followed from start to exit. The script decides how long the game lives, so
// everything checked before the file "go" is written is checked against a live process.
TEST_F(Launching, PlayAnnouncesStartsAndHandsTheGameToItsWatcher) {
    // Leftovers of an earlier run, planted so that the checks below can tell fresh output from
    // old: the log must read empty at first, and the mark "stale" must never reach the saved
    // record.
    write_text(dir / "logs" / launch_log_file, "last run\n");
    write_text(dir / "logs" / markers_file, "{\"mark\":\"stale\",\"epoch_ms\":1}\n");
    script("waitfile go\nlines 2 hello\nexit 0\n");

    auto reply = play();
    ASSERT_TRUE(reply) << reply.error();
    EXPECT_EQ(*reply, Json(nullptr));
    // The reply comes once the process exists: the game is registered and announced.
    EXPECT_TRUE(is_running());
    EXPECT_EQ(states(), (Lines{"starting", "running"}));
    auto events = h.shell.events();
    // States and marks arrive as separate events with different payload keys, "state" and "name".
    // Merging them in the order sent is what shows that "checked" and "spawned" fall between
    // "starting" and "running"; states() alone drops the marks.
    std::vector<std::string> order;
    for (const auto& e : events)
        if (e.name == "game-state" || e.name == "game-mark")
            order.push_back(e.name == "game-mark" ? std::string(e.payload["name"]) : std::string(e.payload["state"]));
    EXPECT_EQ(order, (Lines{"starting", "checked", "spawned", "running"}));
    // The bound tells a time counted from the start of the launch from a clock reading:
    // milliseconds since the epoch would be above a trillion, far over 60,000.
    for (const auto& e : h.shell.events_named("game-mark")) EXPECT_LT(e.payload["ms"].get<std::uint64_t>(), 60'000u);
    EXPECT_FALSE(fs::exists(dir / "logs" / markers_file)) << "a stale markers file is gone before the start";
    EXPECT_EQ(h.call("game_log", {{"id", id}}), Reply(Json::array())) << "not the last run's file";
    // Minimised for play; the launch holds the account's token for the game.
    EXPECT_TRUE(h.app.main_minimized.load());
    EXPECT_TRUE(h.shell.minimized.load());

    // Running: a second start is refused and changes nothing.
    EXPECT_EQ(play(), Reply(tl::unexpected(std::string(already_running_text))));
    // states() collects every "game-state" event since the test began, so a refused start that
    // announced anything would show here as a third entry.
    EXPECT_EQ(states(), (Lines{"starting", "running"}));

    write_text(dir / "go", "");
    ASSERT_TRUE(wait_exited());
    // The "exited" event can be seen while the watcher is still at work. settle() waits until no
    // watcher runs, so the log, the saved record and the window are read in their final state.
    settle();
    EXPECT_EQ(last_state()["code"], 0);
    EXPECT_FALSE(is_running());
    EXPECT_EQ(read_text(dir / "logs" / launch_log_file), "hello 0\nhello 1\n");
    EXPECT_EQ(h.call("game_log", {{"id", id}}), Reply(Json::array({"hello 0", "hello 1"})));
    auto marks = load_instance_meta(dir)->last_launch->marks;
    // Asserted, not expected: the two index reads below need at least two entries.
    ASSERT_GE(marks.size(), 2u);
    EXPECT_EQ(marks[0].first, "checked");
    EXPECT_EQ(marks[1].first, "spawned");
    for (const auto& [name, ms] : marks) EXPECT_NE(name, "stale");
    EXPECT_FALSE(h.app.main_minimized.load()) << "the watcher brought the window back";

    // The player may start it again at once.
    write_text(dir / "go", "");
    ASSERT_TRUE(play());
    // wait_exited() counts exits over the whole test. With its default of 1 it would return at
    // once on the first run's event, so the second run has to ask for 2.
    ASSERT_TRUE(wait_exited(2));
}

// Stop is called in four situations: with nothing started, on a live game, on the same game again,
// and after the game has been reaped. Each gets the same null reply, so the page need not know
// whether a game still runs.
TEST_F(Launching, StopKillsTheGameOnceAndTheRunCountsAsStopped) {
    EXPECT_EQ(h.call("stop_instance", {{"id", id}}), Reply(Json(nullptr))) << "nothing runs";
    EXPECT_TRUE(h.app.games.stopped_ids().empty());

    // "hold" keeps the game alive until something kills it, so the exit awaited below comes from
    // the stop and not from the script reaching its end.
    script("lines 1 ready\nhold\n");
    ASSERT_TRUE(play());
    EXPECT_EQ(h.call("stop_instance", {{"id", id}}), Reply(Json(nullptr)));
    EXPECT_EQ(h.call("stop_instance", {{"id", id}}), Reply(Json(nullptr)));
    // The ids are kept as a set, so two stops of one run leave a single entry.
    EXPECT_EQ(h.app.games.stopped_ids(), std::set<std::string>{id});
    ASSERT_TRUE(wait_exited());
    settle();
    auto m = load_instance_meta(dir);
    ASSERT_TRUE(m && m->last_launch);
    EXPECT_TRUE(m->last_launch->stopped);
    // The game died by a signal, yet its last event has no "crash" key: a run the player stopped
    // is not reported as a crash.
    EXPECT_FALSE(last_state().contains("crash"));
    // Once reaped, another stop finds nothing to signal.
    EXPECT_EQ(h.call("stop_instance", {{"id", id}}), Reply(Json(nullptr)));
}

TEST_F(Launching, WithoutAnAccountNothingIsTouchedAndARetryIsAccepted) {
    {
        // The dispatcher works on other threads, so the store is replaced under the lock that
        // guards it. An empty Store drops the active account along with the list.
        std::lock_guard guard(h.app.accounts_lock);
        h.app.accounts = Store{};
    }
    EXPECT_EQ(play(), Reply(tl::unexpected(std::string(sign_in_to_play_text))));
    // options.txt is the witness for the order of steps. It is missing after the refusal and
    // present after the accepted launch at the end, so the account is checked before the
    // instance's files are written. No state event means that the refusal also comes before
    // "starting".
    EXPECT_FALSE(fs::exists(dir / "options.txt"));
    EXPECT_TRUE(h.shell.events_named("game-state").empty());
    // The refused launch must give up its claim on the id; the retry below depends on the instance
    // not being counted as still starting.
    EXPECT_TRUE(h.app.games.starting_ids().empty());

    sign_in();
    script("exit 0\n");
    ASSERT_TRUE(play());
    ASSERT_TRUE(wait_exited());
    EXPECT_TRUE(fs::exists(dir / "options.txt"));
}

TEST_F(Launching, AGameWhoseLogCannotBeMadeIsPutDownNotLeftUnwatched) {
    // A directory under the log's name makes opening the log for writing fail whatever rights the
    // test runs with, which taking away permissions would not do for root.
    fs::create_directories(dir / "logs" / launch_log_file);  // a folder where the log goes
    script("hold\n");
    auto reply = play();
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().find(launch_log_file), std::string::npos) << reply.error();
    // "running" is missing from the list: the failure comes before that announcement, and the page
    // goes straight from "starting" to "exited".
    EXPECT_EQ(states(), (Lines{"starting", "exited"}));
    // The page hears of the failure twice, in the reply and in the event, and both must carry the
    // same text.
    EXPECT_EQ(last_state()["error"], reply.error());
    EXPECT_FALSE(is_running());
    EXPECT_TRUE(h.app.games.starting_ids().empty());
    EXPECT_EQ(h.app.watchers.running(), 0u);
}

// The quit must part two things that normally end together: the watcher and the link socket go,
// the process stays. The test then has to kill and reap the game itself, since no watcher follows
// it any more.
TEST_F(Launching, QuittingEndsTheWatcherAndTheLinkButLeavesTheGameRunning) {
    script("hold\n");
    ASSERT_EQ(play(), Reply(Json(nullptr)));
    auto game = running_game();
    ASSERT_TRUE(game);
    // The path is taken before the quit because link_socket() looks it up through the registered
    // link and gives an empty string once there is none.
    std::string socket = link_socket(id);
    ASSERT_TRUE(fs::exists(socket));
    ASSERT_EQ(h.app.watchers.running(), 1u);

    on_app_exit(h.app);
    // Nothing is left that could touch the state once it goes.
    EXPECT_EQ(h.app.watchers.running(), 0u);
    EXPECT_FALSE(fs::exists(socket));
    {
        // The child is shared with other threads and is polled or killed only while its lock is
        // held. try_wait() answers on two levels: the outer result says that the poll worked, and
        // the empty optional inside it says that the game has not ended.
        std::lock_guard guard(game->lock);
        auto status = game->child.try_wait();
        ASSERT_TRUE(status);
        EXPECT_FALSE(status->has_value()) << "the player's game goes on";
        (void)game->child.kill();
    }
    // No "exited" was sent: the watcher ended without claiming that the game had.
    EXPECT_EQ(states(), (Lines{"starting", "running"}));
    // The signal proves that the test's own kill ended the game. Had the quit let it end in some
    // other way, reap() would give another signal or none.
    EXPECT_EQ(reap(*game), SIGKILL);
}

TEST_F(Launching, AfterTheQuitNoGameStarts) {
    // The fake java writes argv.txt when it runs, so the missing file below shows that no process
    // was started, which the error text alone would not.
    use_fake_java();
    on_app_exit(h.app);
    auto reply = play();
    ASSERT_FALSE(reply);
    EXPECT_NE(reply.error().find(launcher_quitting_text), std::string::npos) << reply.error();
    EXPECT_FALSE(fs::exists(dir / "argv.txt")) << "the game started with nothing to watch it";
    EXPECT_FALSE(is_running());
    EXPECT_EQ(link_socket(id), "");
    EXPECT_TRUE(h.app.games.starting_ids().empty());
}

// A game whose start the exit overtook: the gate hands it to the exit, or
// refuses to hold it, and either way it is put down.
TEST(LaunchGate, HoldsStartedGamesUntilTheirWatcherAndHandsThemToTheExit) {
    // Two games are held and one is released, as happens when its watcher takes over. Closing must
    // hand back just the other one, and from then on hold() answers false, which leaves the caller
    // to put its game down.
    LaunchGate gate;
    auto watched = std::make_shared<RunningGame>(ChildProcess());
    auto starting = std::make_shared<RunningGame>(ChildProcess());
    ASSERT_TRUE(gate.is_open());
    ASSERT_TRUE(gate.hold(watched));
    ASSERT_TRUE(gate.hold(starting));
    gate.release(watched);
    // Shared pointers compare by address, so this asks for the very game that was held and not
    // merely for one like it.
    EXPECT_EQ(gate.close(), (std::vector<std::shared_ptr<RunningGame>>{starting}));
    EXPECT_FALSE(gate.is_open());
    EXPECT_FALSE(gate.hold(std::make_shared<RunningGame>(ChildProcess())));
    // A second close returns nothing: each held game is handed over once, so two callers cannot
    // both end it.
    EXPECT_TRUE(gate.close().empty());
}

TEST_F(Launching, TwoStartsAtOnceLetOneThrough) {
    // The winner has to outlive the race. A game that ended quickly would free the id, and the
    // second start could then rightly succeed. TearDown's settle() kills the one left holding.
    script("hold\n");
    // std::launch::async forces two real threads; the default policy may put a call off until
    // get(), which would run the starts one after the other.
    auto first = std::async(std::launch::async, [&] { return play(); });
    auto second = std::async(std::launch::async, [&] { return play(); });
    Reply a = first.get(), b = second.get();
    // Which thread wins is open, so the test asks that exactly one reply has a value and then
    // checks the text of whichever failed.
    EXPECT_NE(a.has_value(), b.has_value());
    EXPECT_EQ(a ? b : a, Reply(tl::unexpected(std::string(already_running_text))));
    EXPECT_EQ(states(), (Lines{"starting", "running"}));
}

TEST_F(Launching, AStartFailureIsReportedOnceAndRepairedOnlyForChangedFiles) {
    fs::path java = use_fake_java();
    // A missing library is what makes the launch see a damaged install and try to repair it.
    fs::remove(data.path() / "shared" / "libraries" / "lib.jar");
    // Game services that cannot be reached: the repair fails.
    h.app.endpoints.version_manifest_url = "http://127.0.0.1:1/manifest.json";
    h.app.endpoints.fabric_meta = "http://127.0.0.1:1/fabric";

    auto reply = play();
    ASSERT_FALSE(reply);
    // The text is a fixed opening followed by the cause, so only the opening is compared.
    EXPECT_TRUE(reply.error().starts_with(std::string(repair_failed_text) + ": ")) << reply.error();
    EXPECT_EQ(states(), (Lines{"starting", "exited"}));
    EXPECT_EQ(last_state()["error"], reply.error());
    // The code is null and not 0, since no process ran that could have returned one. A page
    // reading 0 would take this for a normal end.
    EXPECT_EQ(last_state()["code"], nullptr);
    EXPECT_FALSE(is_running());

    // A java that cannot be run is not a damaged install: no repair.
    ASSERT_TRUE(save_instance_spec(dir, sample_spec(data.path() / "shared", java, "21.0.5")));
    // The file stays in place and loses its execute permission, so the start itself fails. The
    // error then opens with "start " and the path, not with the repair text.
    fs::permissions(java, fs::perms::owner_read | fs::perms::owner_write);
    auto again = play();
    ASSERT_FALSE(again);
    EXPECT_TRUE(again.error().starts_with("start " + java.string())) << again.error();
    // Events add up over both attempts: one "starting" and "exited" pair for each, and no second
    // report of either failure.
    EXPECT_EQ(states(), (Lines{"starting", "exited", "starting", "exited"}));
    EXPECT_TRUE(h.app.games.starting_ids().empty());
}

// The page reads a failed Play as it reads any rejection: the reply and the
// "exited" event carry the failure's kind, and the wait a service asked for.
TEST_F(Launching, AFailedStartCarriesItsKindToThePage) {
    TestServer game_service;
    // The server calls its handler on its own thread while the test swaps the answer between
    // cases, so both sides take this lock.
    std::mutex answer_lock;
    std::function<void(httplib::Response&)> answer;
    game_service.get("/manifest.json", [&](const httplib::Request&, httplib::Response& response) {
        std::lock_guard guard(answer_lock);
        answer(response);
    });
    auto answering = [&](int status, std::string body, httplib::Headers headers = {}) {
        std::lock_guard guard(answer_lock);
        // The values are captured by copy because the lambda is called long after answering() has
        // returned. The headers are replaced before set_content(), which adds the content type;
        // the other way round, the assignment would drop it.
        answer = [=](httplib::Response& response) {
            response.status = status;
            response.headers = headers;
            response.set_content(body, "application/json");
        };
    };
    auto lose_a_library = [&] { fs::remove(data.path() / "shared" / "libraries" / "lib.jar"); };
    struct Case {
        std::string what;
        std::function<void()> arrange;
        std::string kind;
        // Holds a value just where the service named a wait: the 429 case sends "Retry-After: 30"
        // and expects 30.
        std::optional<std::uint32_t> wait_s;
        bool announced;  // the start got as far as "starting"
    };
    const Case cases[] = {
        {"a lost file, the game service unreachable",
         [&] {
             lose_a_library();
             h.app.endpoints.version_manifest_url = "http://127.0.0.1:1/manifest.json";
         },
         "offline", std::nullopt, true},
        {"a lost file, the game service failing",
         [&] {
             lose_a_library();
             // The body is HTML sent with a 503. The kind must be "service_failing" and not the
             // one for an unreadable reply, which is kept for the 200 case with JSON cut off
             // halfway.
             answering(503, "<html><body>Service Unavailable</body></html>");
         },
         "service_failing", std::nullopt, true},
        {"a lost file, the game service rate limiting",
         [&] {
             lose_a_library();
             answering(429, "", {{"Retry-After", "30"}});
         },
         "rate_limited", 30, true},
        {"a lost file, the game service's reply unreadable",
         [&] {
             lose_a_library();
             answering(200, "{\"latest\":");
         },
         "game_files_damaged", std::nullopt, true},
        {"never installed", [&] { fs::remove(dir / instance_spec_file); }, "game_files_damaged", std::nullopt, true},
        {"signed out",
         [&] {
             std::lock_guard guard(h.app.accounts_lock);
             h.app.accounts = Store{};
         },
         "other", std::nullopt, false},
        {"the sign-in service unreachable",
         [&] {
             std::lock_guard guard(h.app.accounts_lock);
             // sign_in() gives the token the largest possible expiry, so no other case needs the
             // sign-in service. Zero makes it expired, and the launch must renew it at an address
             // where nothing listens.
             h.app.accounts.accounts.at(0).mc_expires_ms = 0;
             h.app.endpoints.ms_login = "http://127.0.0.1:1";
         },
         "offline", std::nullopt, false},
    };
    // Cases redirect the endpoints, so each starts again from this copy; otherwise one unreachable
    // address would spoil the cases after it.
    Endpoints endpoints = h.app.endpoints;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        h.app.endpoints = endpoints;
        h.app.endpoints.version_manifest_url = game_service.url("/manifest.json");
        h.app.endpoints.fabric_meta = game_service.url("/fabric");
        {
            std::lock_guard guard(h.app.accounts_lock);
            // sign_in() appends to the list. Without emptying it first, accounts would pile up and
            // the expiry case, which edits the first entry, could change one that is not its own.
            h.app.accounts = Store{};
        }
        sign_in();
        use_fake_java();
        // Runs last because it breaks what the lines above have just put in order: the library,
        // the spec, the account or an endpoint.
        c.arrange();
        // Events are never cleared between cases, so each one is judged by the difference: two
        // more when the start was announced, none when it was refused earlier.
        std::size_t events = h.shell.events_named("game-state").size();
        // answer() is used in place of play() because its error still has the kind and the wait,
        // where play() gives plain text.
        auto reply = h.answer("launch_instance", {{"id", id}});
        ASSERT_FALSE(reply);
        EXPECT_EQ(error_kind_name(reply.error().kind()), c.kind) << reply.error().text();
        EXPECT_EQ(reply.error().wait_s(), c.wait_s);
        EXPECT_TRUE(h.app.games.starting_ids().empty());
        auto sent = h.shell.events_named("game-state");
        if (!c.announced) {
            EXPECT_EQ(sent.size(), events) << "nothing was started";
            continue;
        }
        ASSERT_EQ(sent.size(), events + 2);
        Json exited = sent.back().payload;
        EXPECT_EQ(exited["state"], "exited");
        EXPECT_EQ(exited["error"], reply.error().text());
        EXPECT_EQ(exited["kind"], c.kind);
        // The key is left out altogether when there is no wait, not sent as null.
        EXPECT_EQ(exited.contains("wait_s"), c.wait_s.has_value());
        if (c.wait_s) {
            EXPECT_EQ(exited["wait_s"], *c.wait_s);
        }
    }
    // Three cases get a reply: the 503, the 429 and the cut-off 200. Three hits in all mean that a
    // failed reply is not asked for again, and that the instance without a spec does not ask at
    // all.
    EXPECT_EQ(game_service.hits("/manifest.json"), 3) << "a repair for each lost file the service answered";
}

TEST_F(Launching, TheCommandLineCarriesTheModesTheClientAndTheTheme) {
    use_fake_java();
    fs::path cape = skins_dir(data.path()) / "cape-ab.png";
    write_text(cape, "png");
    // Writes the skin library by hand with one active cape, whose id "ab" belongs to the file
    // cape-ab.png. Without a frame time the key is left out, not written as zero.
    auto set_cape = [&](std::optional<std::uint32_t> frame) {
        std::string frame_json = frame ? ",\"frame_ms\":" + std::to_string(*frame) : "";
        write_text(skins_dir(data.path()) / "library.json",
                   "{\"skins\":[],\"capes\":[{\"id\":\"ab\",\"name\":\"c\",\"added_ms\":1" + frame_json +
                       "}],\"active_cape\":\"ab\"}");
    };
    std::string add_mods = "-Dfabric.addMods=" + client_jar.string();
    struct Case {
        std::string title;
        std::string command = "launch_instance";
        bool client = true;
        std::string minecraft = "1.21.4";
        std::string mode = "windowed";
        std::string theme = "system";
        bool fps_boost = false;
        // Two levels because there are three situations: outer empty means no library file at all,
        // inner empty a cape without a frame time, and 80 a cape that must yield
        // "-Dcorvanel.cape.frameMs=80".
        std::optional<std::optional<std::uint32_t>> cape;
        // Compared as a whole and in order, so an extra property fails the case as well.
        // properties() first drops the launcher, online and benchmark output ones.
        Lines expected;
        // When set, the launch must be refused with exactly this text and the expected lines are
        // not looked at.
        std::string error;
    };
    const Case cases[] = {
        {"client off", "launch_instance", false, "1.21.4", "windowed", "dark", false, {}, {}, ""},
        {"theme Light counts as dark",
         "launch_instance",
         true,
         "1.21.4",
         "windowed",
         "Light",
         false,
         {},
         {add_mods, "-Dcorvanel.fpsBoost=false", "-Dcorvanel.theme=dark"},
         ""},
        {"cape with frame time",
         "launch_instance",
         true,
         "1.21.4",
         "windowed",
         "oled",
         true,
         {{80}},
         {add_mods, "-Dcorvanel.fpsBoost=true", "-Dcorvanel.cape=" + cape.string(), "-Dcorvanel.cape.frameMs=80",
          "-Dcorvanel.theme=oled"},
         ""},
        {"cape without frame time",
         "launch_instance",
         true,
         "1.21.4",
         "windowed",
         "light",
         false,
         {std::optional<std::uint32_t>{}},
         {add_mods, "-Dcorvanel.fpsBoost=false", "-Dcorvanel.cape=" + cape.string(), "-Dcorvanel.theme=light"},
         ""},
        {"borderless on 1.21",
         "launch_instance",
         true,
         "1.21.4",
         "borderless",
         "dark",
         false,
         {},
         {"-Dcorvanel.borderless=true", add_mods, "-Dcorvanel.fpsBoost=false", "-Dcorvanel.theme=dark"},
         ""},
        {"borderless on 26.1 needs no client",
         "launch_instance",
         false,
         "26.1",
         "borderless",
         "dark",
         false,
         {},
         {},
         ""},
        {"borderless on 1.21 without the client",
         "launch_instance",
         false,
         "1.21.4",
         "borderless",
         "dark",
         false,
         {},
         {},
         borderless_needs_client_text},
        {"FPS benchmark is windowed",
         "run_fps_bench",
         true,
         "1.21.4",
         "borderless",
         "dark",
         false,
         {},
         {add_mods, "-Dcorvanel.fpsBoost=false", "-Dcorvanel.theme=dark", "-Dcorvanel.fpsbench=true"},
         ""},
        {"FPS benchmark without the client",
         "run_fps_bench",
         false,
         "1.21.4",
         "windowed",
         "dark",
         false,
         {},
         {},
         fps_needs_client_text},
    };
    // Counts the launches that were accepted. Refused cases leave the loop body before it is
    // raised, so it stays equal to the number of games that have run.
    std::size_t exited = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // What the last case recorded must go, or a launch that wrote nothing would pass on old
        // files. Removing the library also takes the cape away from cases that have none.
        fs::remove(dir / "argv.txt");
        fs::remove(dir / "options.txt");
        fs::remove(skins_dir(data.path()) / "library.json");
        if (c.cape) set_cape(*c.cape);
        {
            std::lock_guard guard(h.app.settings_lock);
            h.app.settings.theme = c.theme;
        }
        change([&](InstanceMeta& m) {
            m.corvanel_client = c.client;
            m.minecraft = c.minecraft;
            m.window_mode = c.mode;
            m.fps_boost = c.fps_boost;
        });
        // Taken before the call, since the count runs over all cases; the benchmark is held to no
        // change from here.
        auto minimized_before = minimizes();
        auto reply = play(c.command);
        if (c.command == "run_fps_bench") {
            EXPECT_EQ(minimizes(), minimized_before) << "the benchmark never minimises";
        }
        if (!c.error.empty()) {
            EXPECT_EQ(reply, Reply(tl::unexpected(c.error)));
            continue;
        }
        ASSERT_TRUE(reply) << reply.error();
        ASSERT_TRUE(wait_exited(++exited));
        settle();
        EXPECT_EQ(properties(), c.expected);
        auto options = read_text(dir / "options.txt");
        // Every mode but "windowed" writes fullscreen:true, borderless included. The benchmark
        // overrides the instance: its case is set to borderless and must still give
        // fullscreen:false and no borderless property.
        bool fullscreen = c.command != "run_fps_bench" && c.mode != "windowed";
        EXPECT_NE(options.find(fullscreen ? "fullscreen:true" : "fullscreen:false"), std::string::npos) << options;
    }
    // Keeps the benchmark check honest: if nothing minimised the window at all, an unchanged count
    // would prove nothing.
    EXPECT_GT(minimizes(), 0) << "Play minimised the launcher";
}

TEST_F(Launching, FastJavaPicksAnInstalledJava25UnlessTheInstanceHasOne) {
    use_fake_java();
    fs::path java25 = fake_java_home(data.path() / "runtimes" / "temurin-jdk-25+36", "25.0.1");
    write_text(java25, read_text(java25) + "echo 25 > which.txt\n");
    fs::path custom = fake_java_home(data.path() / "custom", "21.0.2");
    write_text(custom, read_text(custom) + "echo custom > which.txt\n");

    struct Case {
        std::string title;
        bool fast_java;
        std::optional<fs::path> java_override;
        std::string instance_java;
        // What which.txt must hold; empty when the instance's own java is expected.
        std::string ran;
    };
    const Case cases[] = {
        {"the installed Java 25", true, std::nullopt, "21.0.5", "25"},
        {"an override wins", true, custom, "21.0.5", "custom"},
        {"the instance is on 25 already", true, std::nullopt, "25.0.2", ""},
        {"fast java off", false, std::nullopt, "21.0.5", ""},
    };
    std::size_t exited = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        fs::remove(dir / "which.txt");
        // Each case gets a java home named after its version. The third uses 25.0.2 beside the
        // installed 25.0.1, and the instance's own must be kept.
        fs::path own = fake_java_home(data.path() / ("jdk-" + c.instance_java), c.instance_java);
        ASSERT_TRUE(save_instance_spec(dir, sample_spec(data.path() / "shared", own, c.instance_java)));
        change([&](InstanceMeta& m) {
            m.fast_java = c.fast_java;
            m.java_override = c.java_override;
        });
        auto reply = play();
        ASSERT_TRUE(reply) << reply.error();
        ASSERT_TRUE(wait_exited(++exited));
        settle();
        EXPECT_EQ(fs::exists(dir / "which.txt") ? recorded_lines(dir / "which.txt").at(0) : "", c.ran);
    }
}

TEST_F(Launching, TheClientBringsFabricAPIAndItsReferenceIsSavedOverTheRecord) {
    use_fake_java();
    // SetUp() provides Fabric API so that other tests need no download. Here it is taken away,
    // which forces the launch to fetch it.
    fs::remove(dir / "mods" / "fabric-api-0.110.0.jar");
    // A client copy for another game version, and disabled as well. The launch must clear it out,
    // since the client is passed through fabric.addMods and not from the mods folder.
    write_text(dir / "mods" / "corvanel-client-1.21.3.jar.disabled", "an old copy");
    ContentWorld content;
    // Both the client and the address are replaced, so that the lookup and the download go to the
    // test's own content servers.
    h.app.http_client = content.api.http;
    h.app.endpoints.modrinth_api = content.api.api();
    content.publish("fabric-api", content.version("fa1", "P7dR8mSH", "fabric-api-0.110.1.jar", "api jar"));
    content.project("P7dR8mSH", "Fabric API", "mod");

    ASSERT_TRUE(play());
    ASSERT_TRUE(wait_exited());
    settle();
    EXPECT_EQ(read_text(dir / "mods" / "fabric-api-0.110.1.jar"), "api jar");
    EXPECT_FALSE(fs::exists(dir / "mods" / "corvanel-client-1.21.3.jar.disabled"));
    auto m = load_instance_meta(dir);
    ASSERT_TRUE(m);
    // Records are keyed by the path inside the instance folder, with the "mods/" part. This one
    // must still be there after the run, when the watcher has saved its own results to the same
    // record.
    EXPECT_EQ(m->content.at("mods/fabric-api-0.110.1.jar").project_id, "P7dR8mSH");
    EXPECT_EQ(properties().at(0), "-Dfabric.addMods=" + client_jar.string());

    // Once there, it is not fetched again.
    ASSERT_TRUE(play());
    ASSERT_TRUE(wait_exited(2));
    settle();
    // One hit over two launches: the second found the jar in place.
    EXPECT_EQ(content.cdn.hits("/data/fabric-api-0.110.1.jar"), 1);
}

TEST_F(Launching, AMinimisedWindowIsLeftAsItIs) {
    use_fake_java();
    // Set before the launch, as if the player had minimised the window.
    h.shell.minimized = true;
    ASSERT_TRUE(play());
    ASSERT_TRUE(wait_exited());
    settle();
    auto calls = h.shell.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "minimize_main_window"), 0);
    // The flag records that the launcher did the minimising. It stays false here, so when the game
    // ends the window is not brought back against the player's choice.
    EXPECT_FALSE(h.app.main_minimized.load());
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "unminimize_main_window"), 0);
}

TEST_F(Launching, QuickPlayPutsItsArgumentsLast) {
    use_fake_java();
    struct Case {
        Json args;
        Lines last_two;
    };
    // The server is given with spaces around it and must arrive trimmed. The world's inner space
    // must survive, with the name passed as one argument and not split in two.
    const Case cases[] = {
        {{{"server", " play.example.net:25566 "}}, {"--quickPlayMultiplayer", "play.example.net:25566"}},
        {{{"world", "My World"}}, {"--quickPlaySingleplayer", "My World"}},
    };
    std::size_t exited = 0;
    for (const auto& c : cases) {
        Json args = c.args;
        args["id"] = id;
        auto reply = h.call("play_into", args);
        ASSERT_TRUE(reply) << reply.error();
        ASSERT_TRUE(wait_exited(++exited));
        settle();
        auto argv = recorded_lines(dir / "argv.txt");
        // Guards the end() - 2 below, which needs two recorded arguments.
        ASSERT_GE(argv.size(), 2u);
        EXPECT_EQ(Lines(argv.end() - 2, argv.end()), c.last_two);
    }
    // With neither a server nor a world there is nothing to join, and the command refuses instead
    // of falling back to a plain start.
    EXPECT_EQ(h.call("play_into", {{"id", id}}), Reply(tl::unexpected(std::string("Pick a server or a world."))));
}

TEST(GameLogCommand, MemoryWinsOverTheFile) {
    TempDir data;
    CommandHarness h;
    h.app.data_dir = data.path();
    fs::path dir = save_instance(data.path(), sample_meta("play"));
    // The file ends its line with a carriage return and a newline, and the reply must contain
    // neither.
    write_text(dir / "logs" / launch_log_file, "from file\r\n");
    EXPECT_EQ(h.call("game_log", {{"id", "play"}}), Reply(Json::array({"from file"})));
    // From here on the log in memory answers for this id and the file is no longer read, though it
    // still exists.
    h.app.games.start_log("play");
    h.app.games.add_log_lines("play", {"in memory"});
    EXPECT_EQ(h.call("game_log", {{"id", "play"}}), Reply(Json::array({"in memory"})));
    // An id with no log in memory and none on disk gives an empty list, not an error.
    EXPECT_EQ(h.call("game_log", {{"id", "other"}}), Reply(Json::array()));
}

}  // namespace
}  // namespace corvanel
