// The servers joined in a run, read from the game's own log after it exited,
// and the instance's list of recent servers they are merged into.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/instances/launch_records.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr std::size_t recent_servers_kept = 20;

// The addresses of the "Connecting to <host>, <port>" lines of a log's text,
// each once, in the order of its last appearance; the default port leaves the
// host alone.
std::vector<std::string> servers_in_log_text(std::string_view text);

// The same for logs/latest.log of the instance; nothing when it is missing or not UTF-8.
std::vector<std::string> servers_from_log(const fs::path& instance_dir);

// Each address moves to the end with `now_ms`; the oldest beyond 20 are dropped.
void remember_recent_servers(std::vector<RecentServer>& list, const std::vector<std::string>& addresses,
                             std::uint64_t now_ms);

}  // namespace corvanel
