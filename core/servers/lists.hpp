// An instance's saved multiplayer servers (servers.dat) and singleplayer worlds
// (saves/*/level.dat), read from the game's own files. Neither listing fails:
// a file that cannot be read gives what the player would still expect to see.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct ServerEntry {
    std::string name;                 // the stored name, or the ip when that is blank
    std::string ip;                   // as stored, untrimmed
    std::optional<std::string> icon;  // "data:image/png;base64,…"
    friend bool operator==(const ServerEntry&, const ServerEntry&) = default;
};

struct WorldEntry {
    std::string folder;  // the folder's name under saves
    std::string name;
    std::uint64_t last_ms = 0;
    std::optional<std::string> icon_path;
    friend bool operator==(const WorldEntry&, const WorldEntry&) = default;
};

// The servers in the file's order, without those the game hides ("hidden"
// set); none when servers.dat is missing, compressed or unreadable in any part.
std::vector<ServerEntry> list_servers(const fs::path& instance_dir);

// The worlds with a level.dat, most recently played first (ties keep the
// folder listing's order).
std::vector<WorldEntry> list_worlds(const fs::path& instance_dir);

// The readers behind the listings, for any bytes.
Result<std::vector<ServerEntry>> read_server_list(std::string_view bytes);
struct LevelSummary {
    std::string name;
    std::int64_t last_played = 0;
};
Result<LevelSummary> read_level_summary(std::string_view bytes);

}  // namespace corvanel
