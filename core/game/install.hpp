// Game file installation: turns a Minecraft version, a Fabric Loader version
// and a Java choice into files in the shared versions, libraries, assets and
// runtimes folders, and writes the instance's resolved launch specification.
// Installing and repairing are the same run: the metadata documents are
// fetched every time, every other file only when it is missing or not current.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/instances/spec.hpp"
#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/error.hpp"
#include "core/support/progress.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct GameFilesRequest {
    fs::path data_dir;
    fs::path instance_dir;  // gets options.txt (when missing) and instance.json
    std::string minecraft;
    std::optional<std::string> fabric_loader;  // none: the first stable one listed
    std::optional<fs::path> java_override;     // none: a Temurin runtime of the version's major
};

// The whole run in order; sets the stage texts on `progress` and lets the
// downloads count into it. `progress` must outlive the wait. Every id, path and
// hash from a fetched document is checked before it becomes a path, and a
// Fabric library comes only over https or from the configured Fabric maven.
// `client` must outlive the wait.
Async<Result<InstanceSpec>> prepare_game_files(const HttpClient& client, GameFilesRequest request,
                                               TaskProgress& progress, Endpoints endpoints);

// The 96 bytes of a new instance's options.txt.
inline constexpr std::string_view default_options_text =
    "onboardAccessibility:false\ntutorialStep:none\nskipMultiplayerWarning:true\njoinedFirstServer:true\n";

// Writes options.txt (creating the folder) only when the instance has none.
Status write_default_options(const fs::path& instance_dir);

// The game files of an existing instance, from its corvanel.json (an empty
// fabric_loader counts as none); the record itself is not changed.
Async<Result<InstanceSpec>> install_instance(const HttpClient& client, fs::path data_dir, fs::path instance_dir,
                                             TaskProgress& progress, Endpoints endpoints);

// The game files of a new instance: the first stable loader, no Java override.
Async<Result<InstanceSpec>> install_with_meta(const HttpClient& client, fs::path data_dir, fs::path instance_dir,
                                              std::string minecraft, TaskProgress& progress, Endpoints endpoints);

}  // namespace corvanel
