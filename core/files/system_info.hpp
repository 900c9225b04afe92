// The one-line summary of the computer on the performance page (memory, CPU
// threads, graphics) with the reasons it counts as low-end, and the GPU
// preference, which only Windows can set.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/json_node.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct PcInfo {
    float ram_gb = 0;
    std::uint32_t threads = 0;  // 0 when unknown
    std::vector<std::string> gpus;
    bool discrete_gpu = false;
    bool low_end = false;
    std::string reason;
};

// What the probe found; tests give their own.
struct MachineFacts {
    std::uint64_t memory_bytes = 0;
    std::optional<std::uint32_t> threads;
    std::vector<std::string> gpu_names;  // none are enumerated on this platform
};

PcInfo summarize_machine(const MachineFacts& facts);
// This machine: its memory and the threads this process may use.
PcInfo probe_system();
// ram_gb as its shortest float text ("7.7", "16.0").
Json pc_info_json(const PcInfo& info);

// Processors of the affinity mask, lowered to a cgroup CPU quota when one is
// set. `cgroup_root` and `self_cgroup` (the text of /proc/self/cgroup) are the
// system's unless a test gives its own.
std::optional<std::uint32_t> available_threads(std::optional<std::uint32_t> affinity, const fs::path& cgroup_root,
                                               std::string_view self_cgroup);
std::optional<std::uint32_t> available_threads();

std::vector<std::string> filter_gpu_names(const std::vector<std::string>& names);
bool has_discrete_gpu(const std::vector<std::string>& names);

// java.exe and javaw.exe in bin of each runtime, or of a folder one level inside it.
std::vector<std::string> list_java_programs(const fs::path& runtimes);

struct GpuPreference {
    bool fast = false;
    std::uint64_t programs = 0;
};
GpuPreference gpu_preference(const fs::path& runtimes);
// "Choosing the graphics card works on Windows only." when asked to switch a program.
Result<GpuPreference> set_gpu_preference(const fs::path& runtimes, bool fast);
Json gpu_preference_json(const GpuPreference& preference);

}  // namespace corvanel
