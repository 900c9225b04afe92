#include "core/support/paths.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "core/support/system.hpp"

namespace corvanel {
namespace {

EnvLookup env_of(std::map<std::string, std::string> vars) {
    return [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
}

TEST(Paths, DataFolderFromTheEnvironment) {
    struct Case {
        std::map<std::string, std::string> env;
        fs::path data;
    };
    const Case cases[] = {
        {{{"CORVANEL_DATA", "/d"}, {"HOME", "/home/p"}}, "/d"},
        {{{"CORVANEL_DATA", "data"}}, "data"},
        {{{"CORVANEL_DATA", ""}, {"HOME", "/home/p"}}, "/home/p/.local/share/CorvanelClient"},
        {{{"XDG_DATA_HOME", ""}, {"HOME", "/home/p"}}, "/home/p/.local/share/CorvanelClient"},
        {{{"XDG_DATA_HOME", "/x"}, {"HOME", "/home/p"}}, "/x/CorvanelClient"},
        {{}, fs::path(".") / "CorvanelClient"},
        // Spelt one way, so the paths built below it compare as text.
        {{{"CORVANEL_DATA", "/d/"}}, "/d"},
        {{{"CORVANEL_DATA", "/d//e/./"}}, "/d/e"},
        {{{"CORVANEL_DATA", "data/"}}, "data"},
        {{{"CORVANEL_DATA", "./"}}, "."},
        {{{"CORVANEL_DATA", "//"}}, "/"},
        {{{"CORVANEL_DATA", "a/../b"}}, "a/../b"},
        {{{"XDG_DATA_HOME", "/x//y/"}}, "/x/y/CorvanelClient"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(launcher_data_dir(env_of(c.env)).native(), c.data.native());
    }
    EXPECT_EQ(default_minecraft_dir(env_of({{"HOME", "/home/p"}})), fs::path("/home/p/.minecraft"));
    EXPECT_EQ(default_minecraft_dir(env_of({})), std::nullopt);
}

TEST(System, VersionMajor) {
    const std::pair<const char*, std::optional<std::uint32_t>> cases[] = {
        {"17.0.2+8", 17},      {"21", 21},
        {"1.8.0_392", 8},      {"1.21.4", 21},
        {"26.1", 26},          {"25-ea", 25},
        {"1", std::nullopt},   {"java17", std::nullopt},
        {"", std::nullopt},    {"4294967296", std::nullopt},
        {"1.x", std::nullopt},
    };
    for (const auto& [text, major] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(version_major(text), major);
    }
}

TEST(System, MemTotalFromMeminfo) {
    EXPECT_EQ(parse_meminfo_total("MemFree: 1 kB\nMemTotal:       16384000 kB\n"), 16'777'216'000ull);
    EXPECT_EQ(parse_meminfo_total("MemTotal: lots\n"), std::nullopt);
    EXPECT_EQ(parse_meminfo_total("Other: 1 kB\n"), std::nullopt);
    EXPECT_GT(total_memory_bytes(), 0u);
}

// A desktop session starts programs with a soft limit of 1,024 descriptors.
TEST(System, TheDescriptorLimitIsRaisedToTheHardOne) {
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    rlimit low = saved;
    low.rlim_cur = std::min<rlim_t>(saved.rlim_max, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    raise_descriptor_limit();
    rlimit raised{};
    ::getrlimit(RLIMIT_NOFILE, &raised);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(raised.rlim_cur, saved.rlim_max);
}

TEST(System, NowMsReadsTheWallClock) {
    auto wall_ms = [] {
        auto since = std::chrono::system_clock::now().time_since_epoch();
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
    };
    auto before = wall_ms();
    auto now = now_ms();
    EXPECT_LE(before, now);
    EXPECT_LE(now, wall_ms());
}

}  // namespace
}  // namespace corvanel
