// Packs from the player's own disk: the ones lying in the usual places, and
// the import of one zip or pack folder into the Studio's pack cache, where it
// lives as <sha1>.zip and nothing else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/studio/source.hpp"
#include "core/support/error.hpp"
#include "core/support/paths.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct LocalPack {
    std::string path;
    std::string name;   // the file name without its trailing ".zip"s
    std::string place;  // "Downloads", ".minecraft" or the instance's id
    std::uint64_t modified_ms = 0;
};

// A pack in the cache: the source that names it and the table slots it can restyle.
struct PackSlots {
    Source source;
    std::vector<std::string> slots;
};

template <>
inline constexpr auto fields<LocalPack> = record_fields("LocalPack", field("path", &LocalPack::path, required),
                                                        field("name", &LocalPack::name, required),
                                                        field("place", &LocalPack::place, required),
                                                        field("modified_ms", &LocalPack::modified_ms, required));
template <>
inline constexpr auto fields<PackSlots> = record_fields("PackSlots", field("source", &PackSlots::source, required),
                                                        field("slots", &PackSlots::slots, required));

struct PackLimits {
    // The largest pack file listed or imported, and the most a packed folder's
    // files may hold together (that size itself passes).
    std::uint64_t max_bytes = 629'145'600;
    // Entries looked at in each scanned folder, newest first.
    std::size_t entries_per_folder = 60;
    // Characters kept of a title.
    std::size_t title_chars = 80;
};

// Downloads, the game's own resourcepacks folder and each instance's, newest
// first. Never fails: what cannot be read is left out.
std::vector<LocalPack> list_local_packs(const fs::path& data_dir, const EnvLookup& env = process_env,
                                        const PackLimits& limits = {});

// Copies a zip (or zips a pack folder) into the cache and answers what it can
// restyle. A copy already cached under its SHA-1 is left as it is.
Result<PackSlots> import_studio_pack(const fs::path& data_dir, const fs::path& path, const PackLimits& limits = {});

// The folder's assets tree as a zip: regular files only, fixed times, so the
// same files give the same bytes.
Result<std::string> zip_pack_folder(const fs::path& folder, const PackLimits& limits = {});

// The table slots of the pack zip at `path` ("open <path>" or "read <path>" on failure).
Result<std::vector<std::string>> list_pack_zip_slots(const fs::path& path);

// The first `chars` characters of `title`.
std::string pack_title(std::string_view title, const PackLimits& limits = {});

}  // namespace corvanel
