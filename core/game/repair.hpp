// Repairing an instance: its installation steps run again. The class-data
// archive goes, the game files are checked and fetched again where missing or
// changed, the client mod setup is brought up to date, and every mod jar is
// opened to report the damaged ones, which stay where they are.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/instances/instance.hpp"
#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/progress.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr std::string_view checking_client_stage = "Checking Corvanel Client";

struct RepairResult {
    std::uint64_t files = 0;               // game files installed and recorded
    std::vector<std::string> broken_mods;  // jar names in listing order
};

struct RepairRequest {
    fs::path data_dir;
    fs::path instance_dir;
    std::optional<fs::path> client_build;  // the build for the instance's version, if one ships
};

// Deletes <instance>/.cache/appcds with everything in it; a failure (also that
// it is not there) is of no concern, since the launch makes it again.
void remove_appcds_cache(const fs::path& instance_dir);

// The names ending in ".jar" in `mods` whose ZIP directory cannot be read. An
// empty file counts as damaged, though the ZIP reader takes it for an empty
// archive. Switched-off files are not looked at. Fails only when `mods` cannot
// be listed.
Result<std::vector<std::string>> broken_mod_jars(const fs::path& mods);

// The whole repair, in order. The record is read again after the install and
// its client-mod changes are saved over the record as it is on disk by then.
// `client`, `locks` and `progress` must outlive the wait.
Async<Result<RepairResult>> repair_instance_files(HttpClientPtr client, Endpoints endpoints, InstanceMetaLocks& locks,
                                                  RepairRequest request, TaskProgress& progress);

template <>
inline constexpr auto fields<RepairResult> = record_fields("RepairResult",
                                                           field("files", &RepairResult::files, required),
                                                           field("broken_mods", &RepairResult::broken_mods, required));

}  // namespace corvanel
