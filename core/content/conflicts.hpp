// The check before Play: do the instance's enabled mods run together? Mods
// installed twice, missing or mismatched dependencies, mods for another game
// or Java version, declared breaks and known renderer clashes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/jar_meta.hpp"
#include "core/support/error.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct ModIssue {
    std::string kind;  // "duplicate", "missing", "minecraft" or "breaks"
    std::string message;
    std::vector<std::string> files;  // names in the mods folder the player may switch off
    friend bool operator==(const ModIssue&, const ModIssue&) = default;
};

struct ConflictPair {
    std::string_view first;
    std::string_view second;
    std::string_view explanation;
};

inline constexpr ConflictPair conflict_pairs[] = {
    {"optifabric", "sodium", "OptiFine and Sodium both replace the renderer"},
    {"optifabric", "iris", "OptiFine and Iris both replace the renderer"},
    {"canvas", "sodium", "Canvas and Sodium both replace the renderer"},
};

// The enabled jars of `mods` against each other and the instance. Never fails:
// what cannot be read takes no part.
std::vector<ModIssue> find_mod_conflicts(const fs::path& instance_dir, const std::string& minecraft,
                                         const std::string& fabric_loader, std::uint32_t java_major,
                                         JarMetaCache& cache = process_jar_cache());

// The Java an instance runs on: 25 with fast_java, else the major number of
// its installed Java, 21 when that is unknown.
std::uint32_t instance_java_major(const fs::path& instance_dir, bool fast_java);

// Loads the instance's record (its only failure) and checks its mods.
Result<std::vector<ModIssue>> check_mods(const fs::path& instance_dir, JarMetaCache& cache = process_jar_cache());

template <>
inline constexpr auto fields<ModIssue> = record_fields("ModIssue", field("kind", &ModIssue::kind, required),
                                                       field("message", &ModIssue::message, required),
                                                       field("files", &ModIssue::files, required));

}  // namespace corvanel
