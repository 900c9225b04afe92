// The game's command line and its start: the instance's game files checked
// against the install's index (cheaply, by length and time), the version
// arguments filled in, and the Java process started with its output on pipes.
// Every error about a damaged runtime or a changed file ends in "; run install
// again", the words on which a launch repairs the instance and tries once more.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/instances/spec.hpp"
#include "core/launch/process.hpp"
#include "core/support/error.hpp"
#include "core/support/system.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct LaunchAccount {
    std::string name;
    std::string uuid;
    std::string access_token;
};

struct LaunchOptions {
    std::string gc = "auto";  // only "zgc" changes anything
    std::vector<std::string> extra_jvm_args;
    std::vector<std::pair<std::string, std::string>> env;
    std::vector<std::string> extra_game_args;
    LaunchAccount account;
    std::optional<fs::path> marks_file;
    std::optional<fs::path> java_override;
    std::uint32_t memory_mb = 4096;
    bool app_cds = false;
    // The launcher's data folder (its "runtimes" hold the managed Java) and the
    // online service's base URL the in-game client talks to.
    fs::path data_dir;
    std::string online_base;
    WallClock clock = now_ms;
};

struct LaunchedGame {
    std::string java_version;
    std::optional<fs::path> appcds_archive;
    std::uint64_t started_ms = 0;
    std::uint64_t checked_ms = 0;
    std::uint64_t spawned_ms = 0;
    SpawnedChild child;
};

using Placeholders = std::map<std::string, std::string, std::less<>>;

// The values of the version arguments' "${key}" placeholders for one launch.
Placeholders launch_placeholders(const fs::path& instance_dir, const InstanceSpec& spec, const LaunchAccount& account,
                                 const fs::path& assets_root, const std::string& classpath);

// Fills the known placeholders from the left; the first unknown key, and
// everything after it, stays as written.
std::string expand_placeholders(std::string_view arg, const Placeholders& table);

// Blocking: loads instance.json, checks the managed Java and the game files,
// and starts the game in the instance folder. The caller owns the child and
// must read both pipes. Game files that are missing or changed since the
// install, a managed Java missing files, and a missing instance.json fail with
// kind `game_files_damaged`.
Result<LaunchedGame> start_game(const fs::path& instance_dir, const LaunchOptions& options);

}  // namespace corvanel
