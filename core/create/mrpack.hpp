// Reading Modrinth modpacks (.mrpack): the index at the archive's root, the
// rule for which download hosts a pack may name, the rule that keeps every
// path from a pack inside the instance, and copying the pack's override
// folders into an instance.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive/unpack_limits.hpp"
#include "core/support/error.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

inline constexpr const char* mrpack_index_entry = "modrinth.index.json";

struct Env {
    std::string client;  // "required", "optional" or "unsupported"
    friend bool operator==(const Env&, const Env&) = default;
};

struct PackFile {
    std::string path;                           // relative to the instance, "/" between names
    std::map<std::string, std::string> hashes;  // algorithm → hex digest
    std::optional<Env> env;
    std::vector<std::string> downloads;  // in order of preference
    std::uint64_t file_size = 0;
    friend bool operator==(const PackFile&, const PackFile&) = default;
};

struct Index {
    std::uint32_t format_version = 0;
    std::string game;
    std::string name;
    std::vector<PackFile> files;
    std::map<std::string, std::string> dependencies;  // "minecraft", "fabric-loader", …
    friend bool operator==(const Index&, const Index&) = default;
};

// The pack's index, checked for format 1 of the game "minecraft"; its files
// and dependencies are the caller's to judge.
Result<Index> read_mrpack_index(const fs::path& pack);

// True for "https://" + one of `hosts` exactly, then "/" or nothing: no port,
// no user part, no letter-case folding.
bool is_allowed_download_url(std::string_view url, const std::vector<std::string>& hosts);

// `base` joined with a path from a pack whose every name is plain (no root,
// no "..", no leading ".") and that names something below `base`; else
// "unsafe path in modpack: " + path.
Result<fs::path> safe_join(const fs::path& base, std::string_view relative);

// The launcher's own records of the instance: a pack that brings one is not
// let write it, or the half-made instance would list before it is made.
bool is_instance_record(const fs::path& instance_dir, const fs::path& target);

// Writes the files of "overrides/" and then of "client-overrides/" into the
// instance at their paths below those folders, replacing files already there
// and leaving out the instance's records. The pack is refused first when it
// is past the limits, and an entry that inflates past its declared size stops
// it, as an import's unpacking does. Blocks; the first failure stops it and
// what was written stays.
Status extract_overrides(const fs::path& pack, const fs::path& instance_dir, const UnpackLimits& limits = {});

template <>
inline constexpr auto fields<Env> = record_fields("Env", field("client", &Env::client, required));

template <>
inline constexpr auto fields<PackFile> = record_fields("PackFile", field("path", &PackFile::path, required),
                                                       field("hashes", &PackFile::hashes, required),
                                                       field("env", &PackFile::env),
                                                       field("downloads", &PackFile::downloads, required),
                                                       field("fileSize", &PackFile::file_size, required));

template <>
inline constexpr auto fields<Index> = record_fields("Index", field("formatVersion", &Index::format_version, required),
                                                    field("game", &Index::game, required),
                                                    field("name", &Index::name, required),
                                                    field("files", &Index::files),
                                                    field("dependencies", &Index::dependencies));

}  // namespace corvanel
