/*
 * Checks how a machine is described and rated, how many threads it may use, and how the graphics
 * card choice is reported. The rating is worked out from plain values handed in, so its limits can
 * be probed without such hardware. Thread quotas and Java programs are read from small trees in a
 * temporary directory.
 */
#include "core/files/system_info.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace corvanel {
namespace {

using testing::TempDir;
using testing::write_text;

constexpr std::uint64_t gib = 1ull << 30;

TEST(PcInfo, LowEndReasons) {
    struct Case {
        std::uint64_t memory;
        std::optional<std::uint32_t> threads;
        std::string json;
    };
    // 8.5 GiB is enough and 8.49 is not; 4 threads count as few and 5 do not. Memory of 0 or a
    // missing thread count means unknown, and neither makes the machine low-end. The reason rounds
    // the memory: 7.7 and 8.49 both read 8 GB.
    const Case cases[] = {
        {16 * gib, 8, R"({"ram_gb":16.0,"threads":8,"gpus":[],"discrete_gpu":false,"low_end":false,"reason":""})"},
        {static_cast<std::uint64_t>(7.7 * gib), 4,
         R"({"ram_gb":7.7,"threads":4,"gpus":[],"discrete_gpu":false,"low_end":true,)"
         R"("reason":"8 GB of memory, 4 CPU threads"})"},
        {static_cast<std::uint64_t>(8.5 * gib), 5,
         R"({"ram_gb":8.5,"threads":5,"gpus":[],"discrete_gpu":false,"low_end":false,"reason":""})"},
        {static_cast<std::uint64_t>(8.49 * gib), 1,
         R"({"ram_gb":8.49,"threads":1,"gpus":[],"discrete_gpu":false,"low_end":true,)"
         R"("reason":"8 GB of memory, 1 CPU threads"})"},
        {0, 8, R"({"ram_gb":0.0,"threads":8,"gpus":[],"discrete_gpu":false,"low_end":false,"reason":""})"},
        {32 * gib, std::nullopt,
         R"({"ram_gb":32.0,"threads":0,"gpus":[],"discrete_gpu":false,"low_end":false,"reason":""})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(pc_info_json(summarize_machine({c.memory, c.threads, {}})).dump(), c.json);
    }
    // 16 GiB and 8 threads pass, so the graphics name must be the only cause.
    auto integrated = summarize_machine({16 * gib, 8, {"AMD Radeon(TM) Graphics"}});
    EXPECT_EQ(integrated.reason, "built-in graphics");
}

TEST(PcInfo, GpuNames) {
    auto kept = filter_gpu_names({"Microsoft Basic Display Adapter", "NVIDIA GeForce RTX 3060", "Parsec Virtual"});
    EXPECT_EQ(kept, std::vector<std::string>{"NVIDIA GeForce RTX 3060"});
    EXPECT_TRUE(has_discrete_gpu(kept));
    // The maker's name does not decide: a numbered model counts as a separate card, the generic
    // graphics name does not.
    EXPECT_TRUE(has_discrete_gpu({"AMD Radeon R9 280"}));
    EXPECT_FALSE(has_discrete_gpu({"AMD Radeon(TM) Graphics"}));
    EXPECT_FALSE(has_discrete_gpu({}));
}

TEST(PcInfo, ThreadsFollowTheCgroupQuota) {
    TempDir root;
    // cpu.max holds quota and period: 250000 / 100000 = 2.5 CPUs, rounded down to 2. The word max
    // means no quota.
    write_text(root / "user.slice" / "app.scope" / "cpu.max", "250000 100000\n");
    write_text(root / "user.slice" / "cpu.max", "max 100000\n");
    write_text(root / "tight" / "cpu.max", "50000 100000\n");
    // The older cgroup layout keeps quota and period in two files, under a folder named after its
    // controllers: 300000 / 100000 = 3. A quota of -1 means none.
    write_text(root / "cpu,cpuacct" / "docker" / "cpu.cfs_quota_us", "300000\n");
    write_text(root / "cpu,cpuacct" / "docker" / "cpu.cfs_period_us", "100000\n");
    write_text(root / "cpu,cpuacct" / "free" / "cpu.cfs_quota_us", "-1\n");
    write_text(root / "cpu,cpuacct" / "free" / "cpu.cfs_period_us", "100000\n");
    EXPECT_EQ(available_threads(8, root.path(), "0::/user.slice/app.scope\n"), 2u);
    // The quota can only lower the count, so one hardware thread stays 1 under a quota of 2.
    EXPECT_EQ(available_threads(1, root.path(), "0::/user.slice/app.scope\n"), 1u);
    EXPECT_EQ(available_threads(8, root.path(), "0::/tight\n"), 1u);  // half a CPU still runs
    EXPECT_EQ(available_threads(8, root.path(), "4:cpu,cpuacct:/docker\n1:name=systemd:/docker\n"), 3u);
    EXPECT_EQ(available_threads(8, root.path(), "4:cpu,cpuacct:/free\n"), 8u);
    EXPECT_EQ(available_threads(8, root.path(), "0::/\n"), 8u);
    // An unknown count stays unknown, even where a quota is set.
    EXPECT_EQ(available_threads(std::nullopt, root.path(), "0::/tight\n"), std::nullopt);
    EXPECT_GE(available_threads().value_or(1), 1u);
}

TEST(GpuPreference, CountsJavaProgramsOneLevelDeep) {
    TempDir data;
    fs::path runtimes = data / "runtimes";
    EXPECT_EQ(gpu_preference_json(gpu_preference(runtimes)).dump(), R"({"fast":false,"programs":0})");
    // With no Java program to set, asking for the fast card succeeds; the same call fails below
    // once programs exist.
    EXPECT_TRUE(set_gpu_preference(runtimes, true));

    write_text(runtimes / "temurin-21" / "bin" / "java.exe", "");
    write_text(runtimes / "temurin-17" / "jdk-17.0.2" / "bin" / "javaw.exe", "");
    write_text(runtimes / "deep" / "a" / "b" / "bin" / "java.exe", "");
    write_text(runtimes / "linux" / "bin" / "java", "");
    // A bin folder counts directly in a runtime or one folder further down, and only with .exe
    // names: deep lies one level too far and linux has a plain java.
    EXPECT_EQ(list_java_programs(runtimes).size(), 2u);
    EXPECT_EQ(set_gpu_preference(runtimes, true).error().text(), "Choosing the graphics card works on Windows only.");
    EXPECT_EQ(gpu_preference_json(*set_gpu_preference(runtimes, false)).dump(), R"({"fast":false,"programs":2})");
}

}  // namespace
}  // namespace corvanel
