// The player's own skins and capes, kept on this machine apart from any
// account: images under the data folder's `skins` folder, named by a digest of
// their bytes, and `library.json` listing them newest first with the cape the
// in-game client wears. Plain blocking functions; every change is one locked
// read-change-write of `library.json`, so two callers never lose each other's
// change.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/error.hpp"
#include "core/support/record.hpp"
#include "core/support/system.hpp"

namespace corvanel {

struct LibrarySkin {
    std::string id;
    std::string name;     // at most 40 characters, may be empty
    std::string variant;  // "classic" or "slim"
    std::uint64_t added_ms = 0;
};

struct LibraryCape {
    std::string id;
    std::string name;
    std::uint64_t added_ms = 0;
    std::optional<std::uint32_t> frame_ms;  // none for a cape of one frame
};

// The record of library.json (Mojang's version record already owns `Library`).
struct SkinLibrary {
    std::vector<LibrarySkin> skins;  // newest first
    std::vector<LibraryCape> capes;  // newest first
    std::optional<std::string> active_cape;
};

template <>
inline constexpr auto fields<LibrarySkin> = record_fields(  //
    "LibrarySkin",                                          //
    field("id", &LibrarySkin::id, required),                //
    field("name", &LibrarySkin::name, required),            //
    field("variant", &LibrarySkin::variant, required),      //
    field("added_ms", &LibrarySkin::added_ms, required));

template <>
inline constexpr auto fields<LibraryCape> = record_fields(  //
    "LibraryCape",                                          //
    field("id", &LibraryCape::id, required),                //
    field("name", &LibraryCape::name, required),            //
    field("added_ms", &LibraryCape::added_ms, required),    //
    field("frame_ms", &LibraryCape::frame_ms));

template <>
inline constexpr auto fields<SkinLibrary> = record_fields(  //
    "SkinLibrary",                                          //
    field("skins", &SkinLibrary::skins),                    //
    field("capes", &SkinLibrary::capes),                    //
    field("active_cape", &SkinLibrary::active_cape));

inline constexpr std::uint64_t cape_byte_limit = 8ull << 20;

// The header check and the skin size rule (64 by 64, or the old 64 by 32).
Status check_skin_image(std::string_view bytes);

// The id of an image: the first 8 bytes of its SHA-1, as 16 lowercase hex digits.
std::string image_id(std::string_view bytes);

std::filesystem::path skins_dir(const std::filesystem::path& data_dir);

// The library; empty when library.json is missing or damaged in any way.
SkinLibrary load_skin_library(const std::filesystem::path& data_dir);

// Stores the image and puts its entry first; an image already stored replaces
// its old entry. The entry as stored.
Result<LibrarySkin> add_skin(const std::filesystem::path& data_dir, std::string_view bytes, std::string_view name,
                             std::string_view variant, const WallClock& clock = now_ms);
Result<LibraryCape> add_cape(const std::filesystem::path& data_dir, std::string_view bytes, std::string_view name,
                             std::optional<std::uint32_t> frame_ms, const WallClock& clock = now_ms);

Status remove_skin(const std::filesystem::path& data_dir, std::string_view id);
Status remove_cape(const std::filesystem::path& data_dir, std::string_view id);
// None clears the active cape.
Status set_active_cape(const std::filesystem::path& data_dir, const std::optional<std::string>& id);

// Paths of stored images; the id must be hex digits ("bad skin id", "bad cape id").
// Only builds the path.
Result<std::filesystem::path> skin_file_path(const std::filesystem::path& data_dir, std::string_view id);
Result<std::filesystem::path> cape_file_path(const std::filesystem::path& data_dir, std::string_view id);

// The active cape's image, when a regular file is there, with its frame time.
std::optional<std::pair<std::filesystem::path, std::optional<std::uint32_t>>> active_cape_file(
    const std::filesystem::path& data_dir);

}  // namespace corvanel
