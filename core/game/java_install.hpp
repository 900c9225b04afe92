// Installing a Temurin Java runtime: the newest build of a major version as a
// JRE from the Adoptium API, downloaded and verified, unpacked beside the
// runtimes and moved into place with one rename. Installs of the whole process
// take turns on one lock, so a second install of a release finds the first's.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/game/java.hpp"
#include "core/net/http.hpp"
#include "core/support/async.hpp"
#include "core/support/record.hpp"

namespace corvanel {

struct AdoptiumPackage {
    std::string checksum;  // SHA-256, hex
    std::string link;
    std::string name;
    std::uint64_t size = 0;
};

struct AdoptiumBinary {
    AdoptiumPackage package;
};

struct AdoptiumAsset {
    AdoptiumBinary binary;
    std::string release_name;
};

// Extracts a ".zip" archive with the ZIP reader and anything else as a gzip
// tar. Permission bits are kept (masked to 0777). An entry that would land
// outside `dest` (an absolute path, a ".." component, a path through a link, a
// link that points outside) is not written. Blocks.
Status unpack_java_archive(const fs::path& archive, const fs::path& dest);

struct JavaInstallOptions {
    int rename_attempts = 20;
    std::chrono::milliseconds rename_pause{250};
    // The rename of the unpacked folder onto the target; tests make it fail.
    std::function<std::error_code(const fs::path& from, const fs::path& to)> rename;
};

// The java program of the installed runtime for `major`, downloading it only
// when the release Adoptium names is not installed yet. `client` must outlive
// the wait.
Async<Result<JavaInfo>> install_java(const HttpClient& client, fs::path data_dir, std::uint32_t major,
                                     std::string adoptium_api, JavaInstallOptions options = {});

template <>
inline constexpr auto fields<AdoptiumPackage> = record_fields("Package",
                                                              field("checksum", &AdoptiumPackage::checksum, required),
                                                              field("link", &AdoptiumPackage::link, required),
                                                              field("name", &AdoptiumPackage::name, required),
                                                              field("size", &AdoptiumPackage::size, required));

template <>
inline constexpr auto fields<AdoptiumBinary> = record_fields("Binary",
                                                             field("package", &AdoptiumBinary::package, required));

template <>
inline constexpr auto fields<AdoptiumAsset> = record_fields("Asset", field("binary", &AdoptiumAsset::binary, required),
                                                            field("release_name", &AdoptiumAsset::release_name,
                                                                  required));

}  // namespace corvanel
