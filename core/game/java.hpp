// The Java runtimes on disk: whether a folder is an intact Java home, where
// the java program sits in a runtime folder, what version it is, and the
// runtimes installed in the data folder's `runtimes` folder. Read-only and
// lock-free: an install moves a finished runtime in with one rename.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct JavaInfo {
    fs::path path;        // absolute, built from the text alone
    std::string version;  // JAVA_VERSION of the home's release file, or "unknown"
    friend bool operator==(const JavaInfo&, const JavaInfo&) = default;
};

// One entry of the java_runtimes reply.
struct JavaRuntime {
    std::string version;
    std::optional<std::uint32_t> major;
    fs::path path;
};

// The parent of the program's bin folder, from the path's text: x/bin/java has
// the home x; java, /java and bin/java have none.
std::optional<fs::path> java_home_of(const fs::path& java);

// A JVM configuration file, the program and a class library are all regular files.
bool java_home_intact(const fs::path& java);

// In the folder itself, else in one of its direct subfolders (in listing order).
std::optional<fs::path> find_java_in(const fs::path& dir);

// Fails with "java.exe must be inside <home>/bin" when the path has no home.
Result<JavaInfo> describe_java(const fs::path& java);

fs::path runtimes_dir(const fs::path& data_dir);

// Every runtime in the runtimes folder, by version text descending byte-wise
// (a longer text before its prefix), equal versions in listing order. Never fails.
std::vector<JavaInfo> list_java_runtimes(const fs::path& data_dir);

// The first runtime in listing order named "temurin-jdk-<major>" + "+" or "." + ….
std::optional<JavaInfo> find_runtime_for_major(const fs::path& data_dir, std::uint32_t major);

JavaRuntime java_runtime_entry(const JavaInfo& info);

template <>
inline constexpr auto fields<JavaRuntime> = record_fields("JavaRuntime",
                                                          field("version", &JavaRuntime::version, required),
                                                          field("major", &JavaRuntime::major, required),
                                                          field("path", &JavaRuntime::path, required));

}  // namespace corvanel
