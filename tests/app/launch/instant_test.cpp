// The pre-started game with the stand-in on the machine's JVM: it stays hidden
// until ".corvanel-instant" appears, then writes the file's content and its pid
// to shown.txt and the "instant_shown" mark.
#include "app/launch/instant.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <atomic>
#include <csignal>
#include <future>
#include <memory>

#include "app/discord.hpp"
#include "app/launch/launch.hpp"
#include "app/launch/launch_gate.hpp"
#include "app/link/link.hpp"
#include "app/setup.hpp"
#include "core/instances/spec.hpp"
#include "core/launch/process.hpp"
#include "tests/app/launch/launching.hpp"
#include "tests/support/hang_guard.hpp"

namespace corvanel {
namespace {

using namespace testing;
using namespace std::chrono_literals;

constexpr std::int64_t hour_ms = 3'600'000;

// A web service that takes every connection and never answers: each request
// to it waits until its client is shut down.
class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&address), size), 0);
        EXPECT_EQ(::listen(listener_, 64), 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this] {
            for (int fd; (fd = ::accept(listener_, nullptr, nullptr)) >= 0;) {
                std::lock_guard guard(lock_);
                held_.push_back(fd);
            }
        });
    }
    ~SilentServer() {
        ::shutdown(listener_, SHUT_RDWR);  // ends the accept
        thread_.join();
        ::close(listener_);
        for (int fd : held_) ::close(fd);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::size_t connections() {
        std::lock_guard guard(lock_);
        return held_.size();
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex lock_;
    std::vector<int> held_;
};

class WarmingUp : public Launching {
protected:
    std::shared_ptr<std::atomic<std::int64_t>> clock_offset = std::make_shared<std::atomic<std::int64_t>>(0);

    void SetUp() override {
        Launching::SetUp();
        h.app.clock = [offset = clock_offset] { return static_cast<std::uint64_t>(now_ms() + offset->load()); };
        set_instant_play(true);
        change([](InstanceMeta& m) {
            m.last_played_ms = 1000;
            m.window_mode = "windowed";
        });
        script("instant shown.txt\nwaitfile go\nexit 0\n");
    }

    // Nothing more is warmed, and every game of the test has ended.
    void TearDown() override {
        set_instant_play(false);
        wait_until([&] { return !h.app.instant_lock.is_locked(); });
        stop_warm_game(h.app);
        Launching::TearDown();
    }

    void forget_games() {
        for (const auto& name : h.app.games.running_ids())
            h.app.games.remove_running(name, h.app.games.running_game(name));
        for (const auto& name : h.app.games.starting_ids()) h.app.games.end_start(name);
    }
    // The events of one name from the `from`th on.
    std::vector<RecordedEvent> events_since(std::string_view name, std::size_t from) {
        auto all = h.shell.events_named(name);
        return {all.begin() + static_cast<std::ptrdiff_t>(std::min(from, all.size())), all.end()};
    }
    Lines states_since(std::size_t from) {
        Lines out;
        for (const auto& e : events_since("game-state", from)) out.push_back(e.payload["state"]);
        return out;
    }
    std::size_t count(std::string_view name) { return h.shell.events_named(name).size(); }

    void set_instant_play(bool on) {
        std::lock_guard guard(h.app.settings_lock);
        h.app.settings.instant_play = on;
    }
    std::optional<WarmGame> warm_game() { return h.app.games.warm(); }
    pid_t warm_pid() {
        auto warm = warm_game();
        return warm ? warm->child->child.pid() : 0;
    }
    pid_t running_pid() {
        auto game = h.app.games.running_game(id);
        return game ? game->child.pid() : 0;
    }

    // Asks for a warm-up and lets it have its turn: true with a warm game.
    bool warm_up() {
        EXPECT_EQ(h.call("instant_warm"), Reply(Json(nullptr)));
        EXPECT_TRUE(rest());
        return warm_game().has_value() && !h.app.instant_lock.is_locked();
    }
    void expect_no_warm_up() {
        EXPECT_EQ(h.call("instant_warm"), Reply(Json(nullptr)));
        ASSERT_TRUE(rest());
        EXPECT_FALSE(h.app.instant_lock.is_locked());
        EXPECT_FALSE(warm_game().has_value());
    }
    // The hidden game's own word for what the hand-over file said, and its pid.
    Lines shown() {
        EXPECT_TRUE(
            wait_until([&] { return fs::exists(dir / "shown.txt") && read_text(dir / "shown.txt").ends_with("\n"); }));
        return recorded_lines(dir / "shown.txt");
    }
    bool ended(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

    // Quits with the warm game's watcher still about: the exit waits for the
    // watcher, not for the game, kills the hidden game and leaves no socket.
    void expect_quit_leaves_nothing(const std::function<void()>& before_quitting) {
        WarmGame warm = *warm_game();
        std::string socket = link_socket(id);
        ASSERT_TRUE(fs::exists(socket));
        before_quitting();
        on_app_exit(h.app);
        EXPECT_EQ(h.app.watchers.running(), 0u);
        EXPECT_FALSE(warm_game().has_value());
        EXPECT_FALSE(fs::exists(socket));
        EXPECT_EQ(link_socket(id), "");
        EXPECT_EQ(reap(*warm.child), SIGKILL);
        EXPECT_TRUE(h.shell.events_named("game-state").empty());
    }
};

TEST_F(WarmingUp, NothingIsWarmedWithoutAQualifyingInstanceOrWhileAGameIsActive) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    std::vector<Case> cases = {
        {"never played", [&] { change([](InstanceMeta& m) { m.last_played_ms.reset(); }); }},
        {"client off", [&] { change([](InstanceMeta& m) { m.corvanel_client = false; }); }},
        {"instant_play off", [&] { set_instant_play(false); }},
        {"a game running", [&] { h.app.games.add_running("other", nullptr); }},
        {"a launch starting", [&] { h.app.games.begin_start("other"); }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        expect_no_warm_up();
        change([](InstanceMeta& m) {
            m.last_played_ms = 1000;
            m.corvanel_client = true;
        });
        set_instant_play(true);
        forget_games();
    }
    EXPECT_EQ(h.app.watchers.running(), 0u);
    EXPECT_TRUE(h.shell.events().empty());
}  // namespace corvanel

TEST_F(WarmingUp, TheNewestPlayedInstanceWithTheClientIsWarmedOnceAndStaysSilent) {
    // Newer ones that do not qualify are passed over.
    auto off = sample_meta("client-off");
    off.last_played_ms = 5000;
    off.corvanel_client = false;
    save_instance(data.path(), off);
    save_instance(data.path(), sample_meta("never-played"));
    auto older = sample_meta("older");
    older.last_played_ms = 500;
    save_instance(data.path(), older);
    script(
        "mark title_first_render\nlines 1 hidden\nwaitfile next\nlines 1 later\ninstant shown.txt\nwaitfile go\nexit "
        "0\n");

    EXPECT_EQ(h.call("instant_warm"), Reply(Json(nullptr)));
    ASSERT_TRUE(warm_up()) << "two requests in quick succession";
    EXPECT_EQ(warm_game()->id, id);
    EXPECT_EQ(h.app.watchers.running(), 1u) << "one warm game";
    EXPECT_FALSE(is_running());
    EXPECT_NE(link_socket(id), "");
    EXPECT_FALSE(fs::exists(dir / instant_file));
    // The watcher reads the marks after the output of its turn: once a line
    // printed after the mark has come and a later one too, it has seen the mark.
    auto printed = [&](const std::string& line) {
        return h.shell.wait_for(
            [&](const RecordedEvent& e) { return e.name == "game-log" && e.payload["lines"][0] == line; });
    };
    ASSERT_TRUE(printed("hidden 0"));
    write_text(dir / "next", "");
    ASSERT_TRUE(printed("later 0"));
    EXPECT_TRUE(h.shell.events_named("game-state").empty());
    EXPECT_TRUE(h.shell.events_named("game-mark").empty());

    // Cooling stops it: the process and its socket are gone; a second cool finds nothing.
    pid_t pid = warm_pid();
    std::string socket = link_socket(id);
    EXPECT_EQ(h.call("instant_cool"), Reply(Json(nullptr)));
    EXPECT_FALSE(warm_game().has_value());
    settle();
    EXPECT_TRUE(ended(pid));
    EXPECT_FALSE(fs::exists(socket));
    EXPECT_EQ(link_socket(id), "");
    EXPECT_EQ(h.call("instant_cool"), Reply(Json(nullptr)));
}

TEST_F(WarmingUp, PlayShowsTheWarmGameInItsWindowMode) {
    struct Case {
        std::string mode;
        std::string file;
    };
    for (const Case& c :
         {Case{"windowed", "show"}, Case{"fullscreen", "show fullscreen"}, Case{"", "show fullscreen"}}) {
        SCOPED_TRACE(c.mode);
        fs::remove(dir / "shown.txt");
        change([&](InstanceMeta& m) { m.window_mode = c.mode; });
        ASSERT_TRUE(warm_up());
        std::size_t states_from = count("game-state"), marks_from = count("game-mark");
        pid_t pid = warm_pid();

        std::uint64_t before = h.app.clock();
        ASSERT_EQ(play(), Reply(Json(nullptr)));
        std::uint64_t after = h.app.clock();
        EXPECT_EQ(read_text(dir / instant_file), c.file);
        EXPECT_EQ(shown(), (Lines{c.file, std::to_string(pid)}));
        EXPECT_EQ(running_pid(), pid) << "the same process, now playing";
        EXPECT_FALSE(warm_game().has_value());
        EXPECT_EQ(states_since(states_from), Lines{"running"});

        // Shown: the marks of the hidden start are flushed with 0.
        ASSERT_TRUE(wait_until([&] { return events_since("game-mark", marks_from).size() >= 3; }));
        auto marks = events_since("game-mark", marks_from);
        EXPECT_EQ(marks[0].payload, (Json{{"id", id}, {"ms", 0}, {"name", "checked"}}));
        EXPECT_EQ(marks[1].payload, (Json{{"id", id}, {"ms", 0}, {"name", "spawned"}}));
        EXPECT_EQ(marks[2].payload["name"], "instant_shown");

        write_text(dir / "go", "");
        ASSERT_TRUE(wait_until([&] { return states_since(states_from).size() == 2; }));
        fs::remove(dir / "go");
        auto launch = load_instance_meta(dir)->last_launch;
        ASSERT_TRUE(launch && launch->to_title_ms);
        EXPECT_GE(launch->at_ms, before);
        EXPECT_LE(launch->at_ms, after);
        EXPECT_EQ(launch->to_title_ms, launch->to_usable_ms);
        settle();
        // The game ended normally: the next warm-up follows on its own.
        ASSERT_TRUE(rest());
        ASSERT_TRUE(warm_game().has_value());
        EXPECT_EQ(h.call("instant_cool"), Reply(Json(nullptr)));
        settle();
    }
}

TEST_F(WarmingUp, AStaleWarmGameIsStoppedAndTheGameStartsAnew) {
    save_instance(data.path(), sample_meta("other"));
    ASSERT_TRUE(save_instance_spec(instance_dir(data.path(), "other"), fake_game_spec(data.path())));
    write_text(instance_dir(data.path(), "other") / "fakegame.script", "hold\n");
    write_text(instance_dir(data.path(), "other") / "mods" / "fabric-api-0.110.0.jar", "jar");
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<Reply()> press;
    };
    auto press_play = [&] { return play(); };
    std::vector<Case> cases = {
        {"memory changed", [&] { change([](InstanceMeta& m) { m.memory_mb = 300; }); }, press_play},
        {"account switched",
         [&] {
             std::lock_guard guard(h.app.accounts_lock);
             h.app.accounts.accounts.push_back(Account{"4567", "Alex", std::nullopt, "r", "mc", UINT64_MAX});
             h.app.accounts.active = "4567";
         },
         press_play},
        {"theme changed",
         [&] {
             std::lock_guard guard(h.app.settings_lock);
             h.app.settings.theme = "light";
         },
         press_play},
        {"6 h old", [&] { clock_offset->store(6 * hour_ms); }, press_play},
        {"another instance", [] {},
         [&] {
             return h.call("launch_instance", {{"id", "other"}});
         }},
        {"an FPS test", [] {}, [&] { return play("run_fps_bench"); }},
        {"quick play", [] {},
         [&] {
             return h.call("play_into", {{"id", id}, {"server", "example.org"}});
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock_offset->store(0);
        ASSERT_TRUE(warm_up());
        pid_t pid = warm_pid();
        std::string socket = link_socket(id);
        std::size_t states_from = count("game-state");
        c.arrange();

        ASSERT_TRUE(c.press());
        EXPECT_FALSE(warm_game().has_value());
        EXPECT_FALSE(fs::exists(dir / instant_file));
        EXPECT_EQ(states_since(states_from), (Lines{"starting", "running"})) << "a normal launch";
        EXPECT_NE(running_pid(), pid);
        EXPECT_TRUE(wait_until([&] { return ended(pid) && !fs::exists(socket); }));
        settle();
    }
}

TEST_F(WarmingUp, AWarmGameJustUnderSixHoursIsHandedOver) {
    ASSERT_TRUE(warm_up());
    pid_t pid = warm_pid();
    clock_offset->store(6 * hour_ms - 60'000);
    ASSERT_EQ(play(), Reply(Json(nullptr)));
    EXPECT_EQ(running_pid(), pid);
    EXPECT_EQ(states(), Lines{"running"});
}

TEST_F(WarmingUp, AWarmGameEndingDuringTheHandOverIsNoPlayAndTheGameStartsAnew) {
    // The hidden game ends once the hand-over file is written, before the
    // launcher looks whether it still runs.
    auto doomed = std::make_shared<std::atomic<pid_t>>(0);
    h.app.clock = [doomed, file = dir / instant_file] {
        if (fs::exists(file))
            if (pid_t pid = doomed->exchange(0)) {
                ::kill(pid, SIGKILL);
                siginfo_t info{};
                (void)::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);  // left to be reaped
            }
        return now_ms();
    };
    ASSERT_TRUE(warm_up());
    pid_t pid = warm_pid();
    doomed->store(pid);

    ASSERT_EQ(play(), Reply(Json(nullptr)));
    EXPECT_EQ(doomed->load(), 0) << "ended during the hand-over";
    EXPECT_NE(running_pid(), pid);
    EXPECT_FALSE(warm_game().has_value());
    // Its watcher has settled it as the background game it still was.
    ASSERT_TRUE(wait_until([&] { return h.app.watchers.running() == 1; }));
    EXPECT_EQ(states(), (Lines{"starting", "running"})) << "only the fresh start";
    auto meta = load_instance_meta(dir);
    EXPECT_EQ(meta->last_played_ms, 1000u);
    EXPECT_FALSE(meta->last_launch);
}

TEST_F(WarmingUp, QuittingKillsTheWarmGameAndLeavesNoWatcherNorSocket) {
    ASSERT_TRUE(warm_up());
    expect_quit_leaves_nothing([] {});
}

TEST_F(WarmingUp, QuittingJustAfterCoolingLeavesNoWatcherNorSocket) {
    ASSERT_TRUE(warm_up());
    expect_quit_leaves_nothing([&] { EXPECT_EQ(h.call("instant_cool"), Reply(Json(nullptr))); });
}

TEST_F(WarmingUp, AHiddenGameThatClosesLeavesOnlyALine) {
    script("exit 3\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(h.call("instant_warm"), Reply(Json(nullptr)));
    ASSERT_TRUE(rest());  // the hidden game has started
    ASSERT_TRUE(wait_until([&] { return h.app.watchers.running() == 0; }));
    ASSERT_TRUE(rest());  // past the warm-up a played game would start
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "vudodoz eziv: background game closed (Some(3))\n");
    EXPECT_TRUE(h.shell.events().empty());
    EXPECT_FALSE(warm_game().has_value());
    EXPECT_EQ(h.app.watchers.running(), 0u) << "no new warm-up";
    EXPECT_EQ(link_socket(id), "");
    EXPECT_FALSE(load_instance_meta(dir)->last_launch);
}

TEST_F(WarmingUp, AfterAnAnalysedCrashNoWarmUpFollows) {
    script("instant shown.txt\nwaitfile go\nexit 1\n");
    ASSERT_TRUE(warm_up());
    ASSERT_TRUE(play());
    write_text(dir / "go", "");
    ASSERT_TRUE(wait_exited());
    EXPECT_TRUE(last_state().contains("crash"));
    settle();
    ASSERT_TRUE(rest());
    EXPECT_FALSE(warm_game().has_value());
    EXPECT_EQ(h.app.watchers.running(), 0u);
}

TEST_F(WarmingUp, ALaunchAlreadyStartingKeepsItsGuard) {
    h.app.games.begin_start(id);
    auto warming = block_on(warm_launch(h.ctx(), id));
    ASSERT_FALSE(warming);
    EXPECT_EQ(warming.error().text(), already_running_text);
    EXPECT_TRUE(h.app.games.starting_ids().contains(id)) << "the other launch's guard";
}

// The exit as the program runs it, with everything under way at once: a
// hidden warm game, a launch waiting on its Java look-up, a task and an import
// waiting on the network, and the presence worker fetching its configuration.
// The exit path, then the clients' shut-down, then the runtime's stop leave no
// game, thread or socket behind, and nothing that runs on into state that goes
// (the sanitized build sees any such touch).
TEST_F(WarmingUp, QuittingInTheMiddleOfALaunchATaskAnImportAndAWarmGameIsClean) {
    SilentServer silent;
    for (std::string* base : {&h.app.endpoints.adoptium_api, &h.app.endpoints.version_manifest_url,
                              &h.app.endpoints.fabric_meta, &h.app.endpoints.web_base})
        *base = silent.url();
    h.app.presence.options.env = [](const char*) -> std::optional<std::string> { return std::nullopt; };

    // The launch: an instance on the fast Java, which it must look up first.
    auto other = sample_meta("other");
    other.fast_java = true;
    other.corvanel_client = false;
    fs::path other_dir = save_instance(data.path(), other);
    fs::path java = fake_java_home(data.path() / "jdk-other", "21.0.5");
    ASSERT_TRUE(save_instance_spec(other_dir, sample_spec(data.path() / "shared", java, "21.0.5")));
    auto launching = std::async(std::launch::async, [&] { return h.call("launch_instance", {{"id", "other"}}); });
    ASSERT_TRUE(wait_until([&] { return silent.connections() >= 1; }));

    // The warm game, hidden, beside it.
    std::promise<void> warmed;
    asio::co_spawn(h.runtime.workers(), warm_launch(h.ctx(), id),
                   [&](std::exception_ptr, Status) { warmed.set_value(); });
    warmed.get_future().wait();
    ASSERT_TRUE(warm_game());
    WarmGame warm = *warm_game();
    std::string warm_socket = link_socket(id);
    ASSERT_TRUE(fs::exists(warm_socket));

    // A task, an import and the presence worker, each waiting on the network.
    auto task = h.call("install_java", {{"major", 17}});
    ASSERT_TRUE(task) << task.error();
    fs::path from = data.path() / "elsewhere" / "game";
    write_text(from / "options.txt", "fov:1");
    Json options = {{"name", "Old"},        {"minecraft", "1.21.4"}, {"mods", false},   {"resourcepacks", false},
                    {"shaderpacks", false}, {"config", false},       {"options", true}, {"servers", false},
                    {"screenshots", false}, {"memory_mb", 3072}};
    auto importing = h.call("import_instance", {{"from", from.string()}, {"launcher", "Folder"}, {"options", options}});
    ASSERT_TRUE(importing) << importing.error();
    start_presence(h.app, "1.21.4", 1000);
    ASSERT_TRUE(wait_until([&] { return silent.connections() >= 4; }));

    on_app_exit(h.app);
    h.app.http_client->shut_down();
    // The launch is cancelled, not left to start its game unwatched.
    auto launched = launching.get();
    ASSERT_FALSE(launched);
    EXPECT_NE(launched.error().find(launcher_quitting_text), std::string::npos) << launched.error();
    h.runtime.stop();

    EXPECT_FALSE(fs::exists(other_dir / "argv.txt")) << "the launch under way started its game";
    EXPECT_EQ(reap(*warm.child), SIGKILL);
    EXPECT_FALSE(fs::exists(warm_socket));
    EXPECT_EQ(h.app.watchers.running(), 0u);
    EXPECT_FALSE(warm_game());
    for (const auto& entry : fs::directory_iterator("/proc/self/task"))
        EXPECT_NE(read_text(entry.path() / "comm"), "discord-status\n") << "the presence worker runs on";
}

}  // namespace
}  // namespace corvanel
