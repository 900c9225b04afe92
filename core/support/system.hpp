// Time, version numbers, the machine's memory and the process's descriptors.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace corvanel {

// Milliseconds since the Unix epoch from the wall clock; 0 before the epoch.
std::uint64_t now_ms();

// A wall clock in Unix milliseconds, passed in where tests fix the time.
using WallClock = std::function<std::uint64_t()>;

// The leading number of a version text: 17.0.2+8 → 17, 1.8.0_392 → 8, 1 → none.
std::optional<std::uint32_t> version_major(std::string_view version);

// Bytes of memory from /proc/meminfo's MemTotal line; 0 when unknown.
std::uint64_t total_memory_bytes();
std::optional<std::uint64_t> parse_meminfo_total(std::string_view meminfo);

// Raises the soft limit of open descriptors to the hard one: a desktop
// session starts programs at 1,024, which a launcher with many downloads,
// games and links can reach. Once, at start.
void raise_descriptor_limit();

}  // namespace corvanel
