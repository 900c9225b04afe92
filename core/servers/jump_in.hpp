// Everything the player can go straight into: the saved servers and the
// worlds of every instance, tagged with their instance and newest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct JumpServer {
    std::string instance_id;  // the id in corvanel.json, whatever the folder is called
    std::string instance_name;
    std::string name;
    std::string ip;
    std::optional<std::string> icon;
    std::optional<std::uint64_t> last_ms;  // when the player last joined it from this instance
    friend bool operator==(const JumpServer&, const JumpServer&) = default;
};

struct JumpWorld {
    std::string instance_id;
    std::string instance_name;
    std::string folder;
    std::string name;
    std::uint64_t last_ms = 0;
    std::optional<std::string> icon_path;
    friend bool operator==(const JumpWorld&, const JumpWorld&) = default;
};

struct JumpIn {
    std::vector<JumpServer> servers;
    std::vector<JumpWorld> worlds;
    friend bool operator==(const JumpIn&, const JumpIn&) = default;
};

template <>
inline constexpr auto fields<JumpServer> = record_fields("JumpServer", field("instance_id", &JumpServer::instance_id),
                                                         field("instance_name", &JumpServer::instance_name),
                                                         field("name", &JumpServer::name), field("ip", &JumpServer::ip),
                                                         field("icon", &JumpServer::icon),
                                                         field("last_ms", &JumpServer::last_ms));

template <>
inline constexpr auto fields<JumpWorld> = record_fields("JumpWorld", field("instance_id", &JumpWorld::instance_id),
                                                        field("instance_name", &JumpWorld::instance_name),
                                                        field("folder", &JumpWorld::folder),
                                                        field("name", &JumpWorld::name),
                                                        field("last_ms", &JumpWorld::last_ms),
                                                        field("icon_path", &JumpWorld::icon_path));

template <>
inline constexpr auto fields<JumpIn> = record_fields("JumpIn", field("servers", &JumpIn::servers),
                                                     field("worlds", &JumpIn::worlds));

// The most servers and the most worlds offered.
inline constexpr std::size_t jump_in_limit = 30;

// Reads every instance folder under data_dir/instances; never fails.
JumpIn collect_jump_in(const fs::path& data_dir);

// The extra game arguments that start the game in a server or a world: the
// server when it is not blank (trimmed), else a world folder name without
// slashes (untrimmed); else "Pick a server or a world.".
Result<std::vector<std::string>> quick_play_args(const std::optional<std::string>& server,
                                                 const std::optional<std::string>& world);

}  // namespace corvanel
