// Creating an instance: the game files first, then the record built in
// memory, the content of the chosen source (the performance mods, nothing, a
// Modrinth modpack or the Modrinth builds of a mods folder), the extra
// projects and local jars, and corvanel.json last, so a half-made instance
// never lists. The folder is reserved exclusively and removed again when any
// later step fails.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/create/mrpack.hpp"
#include "core/instances/instance.hpp"
#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/json_node.hpp"
#include "core/support/progress.hpp"
#include "core/support/system.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// The create_instance argument as the interface sends it.
struct NewInstance {
    std::string name;
    std::string minecraft;
    std::string preset;  // "optimized", "blank", "mrpack" or "folder"
    std::optional<std::string> path;
};

enum class NewInstanceKind { optimized, blank, mrpack, folder };

struct NewInstanceSource {
    NewInstanceKind kind = NewInstanceKind::blank;
    fs::path path;  // the .mrpack file or the mods folder
};

// The source a preset names, compared byte for byte; "mrpack" and "folder"
// need a path. Else "Pick a file or folder to import.".
Result<NewInstanceSource> new_instance_source(std::string_view preset, const std::optional<std::string>& path);

struct NewInstanceRequest {
    NewInstanceSource source;
    std::string name;       // as given; trimmed for the record
    std::string minecraft;  // ignored for a modpack, whose index names it
    std::vector<fs::path> local_jars;
    std::vector<std::string> extra_projects;
    std::uint32_t memory_mb = 4096;
};

struct InstallReport {
    std::vector<std::string> skipped;
    std::vector<std::string> unmatched_files;
    friend bool operator==(const InstallReport&, const InstallReport&) = default;
};

Json install_report_to_json(const InstallReport& report);

// The performance mods of the optimized preset, in install order.
inline constexpr std::array<std::string_view, 5> optimized_projects = {"sodium", "lithium", "ferrite-core",
                                                                       "entityculling", "immediatelyfast"};

struct CreateContext {
    HttpClientPtr client;
    Endpoints endpoints;
    fs::path data_dir;
    WallClock clock = now_ms;
};

struct CreatedInstance {
    InstanceMeta meta;
    InstallReport report;
};

// The whole creation; on failure no folder it made is left behind.
Async<Result<CreatedInstance>> create_instance(CreateContext context, NewInstanceRequest request,
                                               TaskProgressPtr progress);

template <>
inline constexpr auto fields<NewInstance> = record_fields("NewInstance", field("name", &NewInstance::name, required),
                                                          field("minecraft", &NewInstance::minecraft, required),
                                                          field("preset", &NewInstance::preset, required),
                                                          field("path", &NewInstance::path));

}  // namespace corvanel
