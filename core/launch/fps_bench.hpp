// The FPS benchmark's result file, written by the in-game client before the
// game closes, completed with the instance's graphics preset and video settings.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/instances/instance.hpp"
#include "core/support/json_node.hpp"
#include "core/support/system.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr const char* fps_bench_file = "corvanel-fpsbench.json";

// None when the file is missing, not UTF-8 or not JSON; every other problem
// gives a default. `now` dates a result without its own finish time.
std::optional<FpsResult> read_fps_bench(const fs::path& instance_dir, const InstanceMeta& meta, std::uint64_t now);

// The generic JSON object of a result, keys in byte order.
Json fps_result_object(const FpsResult& result);

}  // namespace corvanel
