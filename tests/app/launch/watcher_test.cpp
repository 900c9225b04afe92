// Real runs of the stand-in game on the machine's JVM, started and handed to
// the watcher as a launch does, with the App, runtime and a recording shell.
#include "app/launch/watcher.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "app/state.hpp"
#include "core/launch/command_line.hpp"
#include "core/launch/fps_bench.hpp"
#include "core/launch/markers.hpp"
#include "tests/core/launch/launch_fixture.hpp"
#include "tests/support/command_harness.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using namespace testing;

// A stand-in for a game link: the watcher only compares and drops handles.
std::shared_ptr<GameLink> fake_link() {
    auto owner = std::make_shared<int>(0);
    return std::shared_ptr<GameLink>(owner, static_cast<GameLink*>(static_cast<void*>(owner.get())));
}

Diagnosis old_crash() {
    auto d = new_diagnosis("memory", "high", "Old crash", "Old detail");
    d.at_ms = 5;
    return d;
}

struct Watcher : ::testing::Test {
    TempDir data;
    CommandHarness h;
    std::string id = "play";
    fs::path dir;
    std::shared_ptr<RunningGame> game;
    std::shared_ptr<GameLink> link = fake_link();
    LaunchedGame started;
    std::vector<std::thread> threads;
    // Runs in each output reader before it reads: a machine too busy to let it run.
    std::function<void()> before_reading = [] {};
    // Set by the watcher at the end of each turn: how many marks it has taken.
    std::atomic<std::size_t> marks_taken{0};
    // The clock the watcher waits for the last lines on.
    std::function<std::chrono::steady_clock::time_point()> watch_clock = std::chrono::steady_clock::now;

    void SetUp() override {
        h.app.data_dir = data.path();
        auto meta = sample_meta(id);
        meta.last_crash = old_crash();
        meta.best_to_title_ms = 999'999;
        meta.recent_servers = {{"old.net", 1}};
        dir = save_instance(data.path(), meta);
        ASSERT_TRUE(save_instance_spec(dir, fake_game_spec(data.path())));
    }
    void TearDown() override { finish(); }

    void script(const std::string& text) { write_text(dir / "fakegame.script", text); }

    // Starts the game and its readers and watcher, as a launch does.
    void start(bool fps = false, const std::shared_ptr<std::atomic<std::uint64_t>>& shown = nullptr) {
        LaunchOptions options;
        options.account = {"Steve", "0123", "token"};
        options.data_dir = data.path();
        options.memory_mb = 256;
        options.marks_file = dir / "logs" / markers_file;
        fs::create_directories(dir / "logs");
        auto launched = start_game(dir, options);
        ASSERT_TRUE(launched) << launched.error().text();
        started = std::move(*launched);
        game = std::make_shared<RunningGame>(std::move(started.child.child));
        if (shown) {
            h.app.games.put_warm(WarmGame{id, "", game, nullptr, started.started_ms});
        } else {
            h.app.games.add_running(id, game);
        }
        h.app.games.set_link(id, link);
        h.app.games.start_log(id);
        auto output = std::make_shared<OutputLines>();
        output->open_streams = 2;
        auto log = open_launch_log(dir / "logs" / launch_log_file).value();
        auto read = [this](OwnedFd pipe, std::shared_ptr<OutputLines> lines, std::shared_ptr<LaunchLog> to) {
            before_reading();
            copy_game_output(std::move(pipe), std::move(lines), std::move(to));
        };
        threads.emplace_back(read, std::move(started.child.stdout_pipe), output, log);
        threads.emplace_back(read, std::move(started.child.stderr_pipe), output, log);
        GameWatch watch{id,
                        dir,
                        game,
                        output,
                        dir / "logs" / markers_file,
                        started.started_ms,
                        started.spawned_ms,
                        {{"checked", started.checked_ms - started.started_ms},
                         {"spawned", started.spawned_ms - started.started_ms}},
                        fps,
                        shown,
                        link};
        watch.turn_done = [this](const std::vector<LaunchMark>& marks) { marks_taken = marks.size(); };
        watch.now = watch_clock;
        threads.emplace_back(watch_game, std::ref(h.app), std::ref(h.shell), std::ref(h.runtime), std::move(watch));
    }
    void finish() {
        for (auto& t : threads)
            if (t.joinable()) t.join();
        threads.clear();
    }
    InstanceMeta meta() { return load_instance_meta(dir).value(); }
    Json last_state() {
        auto states = h.shell.events_named("game-state");
        return states.empty() ? Json() : states.back().payload;
    }
    // Every line the "game-log" events carried, in order: the watcher sends
    // what is queued at each turn, so the lines may come in any number of events.
    std::vector<std::string> logged_lines() {
        std::vector<std::string> out;
        for (const auto& e : h.shell.events_named("game-log"))
            for (const auto& line : e.payload["lines"]) out.push_back(line);
        return out;
    }
    std::vector<std::string> mark_names() {
        std::vector<std::string> out;
        for (const auto& e : h.shell.events_named("game-mark")) out.push_back(e.payload["name"]);
        return out;
    }
    void wait_for_file(const fs::path& file) {
        testing::wait_until([&] { return fs::exists(file); }, std::chrono::milliseconds(25));
        ASSERT_TRUE(fs::exists(file)) << file;
    }
};

TEST_F(Watcher, ACleanExitSettlesThePlayRecordAndClearsTheLastCrash) {
    write_text(dir / "crlf.txt", "hello  \r\n\xff\n");
    write_text(dir / "servers.log", "Connecting to a.net, 25565\nConnecting to b.net, 25570\n");
    write_text(dir / "partial.txt", "{\"mark\":\"late\",\"epoch_ms\":1}");
    script(
        "out crlf.txt\n"
        "lines 12000 line\n"
        "mark title_first_render\n"
        "mark splash_done\n"
        "copy servers.log logs/latest.log\n"
        "waitfile go\n"
        "markraw partial.txt\n"
        "exit 0\n");
    start();
    wait_for_file(dir / "logs" / "latest.log");
    // A change the player makes while the game runs survives the play record.
    ASSERT_TRUE(update_instance_meta(h.app.instance_meta_locks, dir, [](InstanceMeta& m) -> Status {
        m.favorite = true;
        return {};
    }));
    write_text(dir / "go", "");
    finish();

    EXPECT_EQ(last_state(), (Json{{"id", id}, {"state", "exited"}, {"code", 0}, {"error", nullptr}}));
    std::size_t lines = 0;
    std::string first;
    for (const auto& e : h.shell.events_named("game-log")) {
        if (first.empty()) first = e.payload["lines"][0];
        lines += e.payload["lines"].size();
    }
    EXPECT_EQ(lines, 12002u);
    EXPECT_EQ(first, "hello");
    EXPECT_EQ(h.app.games.log(id)->size(), 5000u);
    EXPECT_EQ(h.app.games.log(id)->back(), "line 11999");
    EXPECT_TRUE(read_text(dir / "logs" / launch_log_file).starts_with("hello  \r\n\xff\nline 0\n"));
    EXPECT_EQ(mark_names(), (std::vector<std::string>{"title_first_render", "splash_done"}));

    auto m = meta();
    EXPECT_TRUE(m.favorite);
    EXPECT_FALSE(m.last_crash);
    EXPECT_GT(m.playtime_ms, 0u);
    EXPECT_EQ(m.last_played_ms, started.started_ms);
    ASSERT_TRUE(m.last_launch);
    const auto& times = *m.last_launch;
    EXPECT_EQ(times.at_ms, started.started_ms);
    EXPECT_EQ(times.exit_code, 0);
    EXPECT_FALSE(times.stopped);
    ASSERT_EQ(times.marks.size(), 4u);
    EXPECT_EQ(times.marks[0].first, "checked");
    EXPECT_EQ(times.marks[1].first, "spawned");
    EXPECT_EQ(times.to_title_ms, times.marks[2].second);
    EXPECT_EQ(times.to_usable_ms, times.marks[3].second);
    EXPECT_EQ(m.best_to_title_ms, times.to_title_ms);
    ASSERT_EQ(m.recent_servers.size(), 3u);
    EXPECT_EQ(m.recent_servers[0].ip, "old.net");
    EXPECT_EQ(m.recent_servers[1].ip, "a.net");
    EXPECT_EQ(m.recent_servers[2].ip, "b.net:25570");

    EXPECT_TRUE(h.app.games.running_ids().empty());
    EXPECT_EQ(h.app.games.link_count(), 0u);
    EXPECT_TRUE(h.shell.events_named("fps-result").empty());
}

TEST_F(Watcher, ACrashIsAnalysedAndSentWithItsHeadline) {
    write_text(dir / "oom.txt", "[main/INFO]: Loading\njava.lang.OutOfMemoryError: Java heap space\n");
    script("err oom.txt\nexit 1\n");
    start();
    finish();
    auto state = last_state();
    EXPECT_EQ(state["code"], 1);
    ASSERT_TRUE(state.contains("crash"));
    EXPECT_EQ(state["crash"]["cause"], "memory");
    EXPECT_EQ(state["error"], state["crash"]["headline"]);
    auto m = meta();
    ASSERT_TRUE(m.last_crash);
    EXPECT_EQ(m.last_crash->headline, state["error"]);
    EXPECT_EQ(m.last_launch->exit_code, 1);
    // A run without a title mark keeps the best time.
    EXPECT_EQ(m.best_to_title_ms, 999'999u);
    EXPECT_FALSE(m.last_launch->to_title_ms);
}

TEST_F(Watcher, AStoppedGameKeepsTheLastCrashAndIsNotAnalysed) {
    script("lines 1 ready\nhold\n");
    start();
    ASSERT_TRUE(h.shell.wait_for([](const RecordedEvent& e) { return e.name == "game-log"; }));
    h.app.games.mark_stopped(id);
    {
        std::lock_guard guard(game->lock);
        ASSERT_TRUE(game->child.kill());
    }
    finish();
    EXPECT_EQ(last_state(), (Json{{"id", id}, {"state", "exited"}, {"code", nullptr}, {"error", nullptr}}));
    auto m = meta();
    EXPECT_EQ(m.last_crash, old_crash());
    EXPECT_TRUE(m.last_launch->stopped);
    EXPECT_FALSE(m.last_launch->exit_code);
    EXPECT_TRUE(h.app.games.stopped_ids().empty());
}

TEST_F(Watcher, AGameEndedByASignalHasNoCodeAndNoAnalysis) {
    script("killself\n");
    start();
    finish();
    EXPECT_EQ(last_state(), (Json{{"id", id}, {"state", "exited"}, {"code", nullptr}, {"error", nullptr}}));
    EXPECT_FALSE(meta().last_crash);
}

TEST_F(Watcher, ABenchmarkRunStoresAndSendsItsResultBeforeTheExit) {
    write_text(dir / "bench.json", "{\"avg\": 143.7, \"finished_ms\": 42}");
    script("copy bench.json corvanel-fpsbench.json\nexit 0\n");
    start(true);
    finish();
    auto events = h.shell.events();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2].name, "fps-result");
    auto payload = events[events.size() - 2].payload;
    EXPECT_EQ(payload["id"], id);
    EXPECT_EQ(payload["result"]["avg"], 143.7);
    EXPECT_EQ(payload["result"]["at_ms"], 42);
    ASSERT_EQ(meta().fps_results.size(), 1u);
    EXPECT_EQ(meta().fps_results[0].at_ms, 42u);
}

TEST_F(Watcher, AShownPreStartedGameFlushesItsMarksAndDatesThePlayFromThePress) {
    auto shown = std::make_shared<std::atomic<std::uint64_t>>(0);
    script("mark early\nwaitfile shown\nmark instant_shown\nexit 0\n");
    start(false, shown);
    // A turn that took "early" (after "checked" and "spawned") would have sent it by its end.
    EXPECT_TRUE(testing::wait_until([&] { return marks_taken.load() >= 3; }));
    EXPECT_TRUE(h.shell.events_named("game-mark").empty());  // silent while hidden

    // The hand-over: the game moves to running and the press is recorded.
    h.app.games.take_warm();
    h.app.games.add_running(id, game);
    auto press = now_ms();
    shown->store(press);
    write_text(dir / "shown", "");
    finish();

    auto marks = h.shell.events_named("game-mark");
    ASSERT_EQ(marks.size(), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(marks[i].payload["ms"], 0) << marks[i].payload;
    EXPECT_EQ(marks[2].payload["name"], "early");
    EXPECT_EQ(marks[3].payload["name"], "instant_shown");
    auto m = meta();
    EXPECT_EQ(m.last_launch->at_ms, press);
    EXPECT_EQ(m.last_played_ms, press);
    ASSERT_TRUE(m.last_launch->to_title_ms);
    EXPECT_EQ(m.last_launch->to_title_ms, m.last_launch->to_usable_ms);
    EXPECT_EQ(*m.last_launch->to_title_ms, marks[3].payload["ms"].get<std::uint64_t>());
    EXPECT_EQ(last_state()["state"], "exited");
}

// The press can come before the watcher's thread has had its first turn.
TEST_F(Watcher, AWatcherThatStartsAfterThePressStillFlushesTheHiddenStartsMarks) {
    auto shown = std::make_shared<std::atomic<std::uint64_t>>(now_ms());
    script("mark instant_shown\nexit 0\n");
    start(false, shown);
    finish();
    std::vector<std::string> names = {"checked", "spawned", "instant_shown"};
    EXPECT_EQ(mark_names(), names);
    EXPECT_EQ(h.shell.events_named("game-mark")[0].payload["ms"], 0);
}

TEST_F(Watcher, AHiddenGameThatClosesLeavesOnlyALine) {
    auto shown = std::make_shared<std::atomic<std::uint64_t>>(0);
    auto before = read_text(dir / "corvanel.json");
    script("lines 2 hidden\nexit 3\n");
    ::testing::internal::CaptureStderr();
    start(false, shown);
    finish();
    auto err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("vudodoz eziv: background game closed (Some(3))\n"), std::string::npos) << err;
    EXPECT_TRUE(h.shell.events_named("game-state").empty());
    EXPECT_EQ(logged_lines(), (std::vector<std::string>{"hidden 0", "hidden 1"}));  // shown like any other
    EXPECT_EQ(read_text(dir / "corvanel.json"), before);
    EXPECT_FALSE(h.app.games.has_warm());
    EXPECT_EQ(h.app.games.link_count(), 0u);
}

TEST_F(Watcher, TheLastLinesWaitForReadersThatRunLate) {
    script("lines 2 last\ncopy fakegame.script ended\nexit 0\n");
    // The watcher's clock, moved by hand: its first look, as the wait for the last
    // lines begins, gives the game's end; every later one a second after it, as
    // late as a loaded machine may let the readers run. They start only once the
    // watcher has looked after that second and again, still waiting for them, or
    // has settled the play without them.
    std::atomic<int> looks{0};
    watch_clock = [&looks] {
        return std::chrono::steady_clock::time_point{} + std::chrono::seconds(looks++ == 0 ? 0 : 1);
    };
    before_reading = [&] { testing::wait_until([&] { return looks.load() > 2 || !last_state().is_null(); }); };
    start();
    finish();
    EXPECT_EQ(logged_lines(), (std::vector<std::string>{"last 0", "last 1"}));
    EXPECT_EQ(last_state()["state"], "exited");
}

TEST_F(Watcher, EntriesOfANewerRunAreLeftInPlace) {
    script("waitfile go\nexit 0\n");
    start();
    auto newer_game = std::make_shared<RunningGame>(ChildProcess());
    auto newer_link = fake_link();
    h.app.games.add_running(id, newer_game);
    h.app.games.set_link(id, newer_link);
    write_text(dir / "go", "");
    finish();
    EXPECT_EQ(h.app.games.running_game(id), newer_game);
    EXPECT_EQ(h.app.games.link(id), newer_link);
    EXPECT_EQ(last_state()["state"], "exited");
}

}  // namespace
}  // namespace corvanel
