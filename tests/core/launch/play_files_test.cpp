// What a run leaves in files: its output and launch log, the start-up marks,
// the benchmark result and the servers joined.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

#include "core/launch/fps_bench.hpp"
#include "core/launch/game_output.hpp"
#include "core/launch/markers.hpp"
#include "core/launch/recent_servers.hpp"
#include "tests/core/launch/launch_fixture.hpp"
#include "tests/support/hang_guard.hpp"
#include "tests/support/instance_fixture.hpp"
#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using namespace testing;

TEST(GameOutput, TheLogKeepsTheBytesAndTheLinesLoseOnlyTrailingSpace) {
    TempDir dir;
    auto log = open_launch_log(dir / "corvanel-launch.log").value();
    auto lines = std::make_shared<OutputLines>();
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    std::string bytes = "  indented\r\ntrailing  \t\n\nbad \xff\xfe byte\nno final line feed";
    std::thread reader(copy_game_output, OwnedFd(ends[0]), lines, log);
    // Written in two pieces, one of them inside a line.
    ASSERT_EQ(::write(ends[1], bytes.data(), 15), 15);
    ASSERT_EQ(::write(ends[1], bytes.data() + 15, bytes.size() - 15), static_cast<ssize_t>(bytes.size() - 15));
    ::close(ends[1]);
    reader.join();
    log.reset();
    EXPECT_EQ(read_text(dir / "corvanel-launch.log"), bytes);
    EXPECT_EQ(take_output_lines(*lines),
              (std::vector<std::string>{"  indented", "trailing", "", "bad \xef\xbf\xbd\xef\xbf\xbd byte",
                                        "no final line feed"}));
    EXPECT_TRUE(take_output_lines(*lines).empty());
}

TEST(GameOutput, TheEndIsAwaitedOnEveryStream) {
    auto lines = std::make_shared<OutputLines>();
    lines->open_streams = 2;
    auto log = std::make_shared<LaunchLog>();
    int out[2], err[2];
    ASSERT_EQ(::pipe(out), 0);
    ASSERT_EQ(::pipe(err), 0);
    std::thread out_reader(copy_game_output, OwnedFd(out[0]), lines, log);
    std::thread err_reader(copy_game_output, OwnedFd(err[0]), lines, log);
    ASSERT_EQ(::write(out[1], "last\n", 5), 5);
    ::close(out[1]);
    EXPECT_FALSE(wait_output_end(*lines, std::chrono::milliseconds(100))) << "one stream is still open";
    ::close(err[1]);
    EXPECT_TRUE(wait_output_end(*lines, testing::hang_guard));
    EXPECT_EQ(take_output_lines(*lines), std::vector<std::string>{"last"});
    out_reader.join();
    err_reader.join();
}

TEST(Markers, OnlyCompletedLinesCountAndBadOnesArePassedOverForGood) {
    TempDir dir;
    auto file = dir / "corvanel-markers.jsonl";
    MarkersCursor cursor;
    EXPECT_TRUE(read_new_marks(file, cursor).empty());  // not written yet

    write_text(file,
               "{\"mark\":\"checked\",\"epoch_ms\":5}\r\n"
               "not json\n"
               "{\"mark\":\"x\",\"epoch_ms\":-1}\n"
               "{\"mark\":1,\"epoch_ms\":2}\n"
               "\n"
               "{\"epoch_ms\":7,\"mark\":\"title_first_render\",\"extra\":true}\n"
               "{\"mark\":\"splash_do");
    auto marks = read_new_marks(file, cursor);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].name, "checked");
    EXPECT_EQ(marks[1].name, "title_first_render");
    EXPECT_EQ(marks[1].epoch_ms, 7u);

    EXPECT_TRUE(read_new_marks(file, cursor).empty());  // the partial line waits
    write_text(file, read_text(file) + "ne\",\"epoch_ms\":9}\n");
    marks = read_new_marks(file, cursor);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].name, "splash_done");

    write_text(file, read_text(file) + "\xff\n{\"mark\":\"late\",\"epoch_ms\":1}\n");
    EXPECT_TRUE(read_new_marks(file, cursor).empty());  // not UTF-8: the place is kept
}

TEST(FpsBench, MissingValuesTakeDefaultsAndNumbersAreClamped) {
    TempDir data;
    auto meta = sample_meta("bench");
    auto dir = save_instance(data.path(), meta);
    write_text(dir / "options.txt", "renderDistance:12\n");

    EXPECT_FALSE(read_fps_bench(dir, meta, 77));  // no file
    write_text(dir / fps_bench_file, "{not json");
    EXPECT_FALSE(read_fps_bench(dir, meta, 77));

    write_text(dir / fps_bench_file, "{\"avg\": 143.7}");
    auto only_avg = read_fps_bench(dir, meta, 77).value();
    EXPECT_EQ(only_avg.avg, 143.7);
    EXPECT_EQ(only_avg.median, 0);
    EXPECT_EQ(only_avg.at_ms, 77u);
    EXPECT_EQ(only_avg.window, "0x0");
    EXPECT_EQ(only_avg.minecraft, "1.21.4");
    EXPECT_EQ(only_avg.java, "");
    EXPECT_TRUE(only_avg.hud);
    EXPECT_FALSE(only_avg.fullscreen);
    EXPECT_EQ(only_avg.note, "");
    EXPECT_FALSE(only_avg.settings.empty());

    write_text(dir / fps_bench_file,
               "{\"low5\": -5, \"max\": 1e12, \"min\": 59.9, \"samples\": [60, -1, \"x\", 61.5, 4294967297],"
               " \"finished_ms\": 1.5, \"hud\": \"no\", \"fullscreen\": 1, \"window_width\": 1920,"
               " \"window_height\": 1080, \"minecraft\": \"1.21.5\", \"java\": \"21.0.5\"}");
    auto clamped = read_fps_bench(dir, meta, 77).value();
    EXPECT_EQ(clamped.low5, 0u);
    EXPECT_EQ(clamped.max, 4294967295u);
    EXPECT_EQ(clamped.min, 59u);
    EXPECT_EQ(clamped.samples, (std::vector<std::uint32_t>{60, 1}));
    EXPECT_EQ(clamped.at_ms, 77u);
    EXPECT_TRUE(clamped.hud);
    EXPECT_FALSE(clamped.fullscreen);
    EXPECT_EQ(clamped.window, "1920x1080");
    EXPECT_EQ(clamped.minecraft, "1.21.5");

    write_text(dir / fps_bench_file, "[1, 2]");
    auto defaults = read_fps_bench(dir, meta, 77).value();
    EXPECT_EQ(defaults.window, "0x0");

    auto object = fps_result_object(only_avg);
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.push_back(key);
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
    EXPECT_EQ(keys.size(), 17u);
}

TEST(RecentServers, TheLogGivesEachAddressOnceInOrderOfItsLastJoin) {
    struct Case {
        std::string log;
        std::vector<std::string> servers;
    };
    std::vector<Case> cases = {
        {"[Render thread/INFO]: Connecting to a.net, 25565\n"
         "Connecting to b.net, 25566\r\n"
         "x Connecting to a.net, 25565",
         {"b.net:25566", "a.net"}},
        {"Connecting to A.net, 25565\nConnecting to a.net, 25565\n", {"A.net", "a.net"}},
        {"Connecting to my server, 25565\nConnecting to nocomma\nConnecting to , 1\n", {}},
        {"Connecting to  h.net ,  ,x\n", {"h.net:"}},
    };
    for (const auto& c : cases) EXPECT_EQ(servers_in_log_text(c.log), c.servers) << c.log;

    TempDir dir;
    EXPECT_TRUE(servers_from_log(dir.path()).empty());
    write_text(dir / "logs" / "latest.log", "Connecting to a.net, 25565\n\xff\n");
    EXPECT_TRUE(servers_from_log(dir.path()).empty());
}

TEST(RecentServers, AMergeMovesJoinedServersToTheEndAndKeepsTwenty) {
    std::vector<RecentServer> list = {{"a", 1}, {"b", 2}, {"c", 3}};
    remember_recent_servers(list, {"b"}, 10);
    EXPECT_EQ(list, (std::vector<RecentServer>{{"a", 1}, {"c", 3}, {"b", 10}}));

    std::vector<std::string> many;
    for (int i = 0; i < 25; ++i) many.push_back("s" + std::to_string(i));
    remember_recent_servers(list, many, 20);
    ASSERT_EQ(list.size(), 20u);
    EXPECT_EQ(list.front().ip, "s5");
    EXPECT_EQ(list.back().ip, "s24");

    // An edited file with more than twenty is cut at the next merge.
    std::vector<RecentServer> long_list(23, RecentServer{"x", 1});
    remember_recent_servers(long_list, {}, 5);
    EXPECT_EQ(long_list.size(), 20u);
}

}  // namespace
}  // namespace corvanel
