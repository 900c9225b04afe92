// Where a style slot takes its look from, and the player's choices kept in
// studio.json in the data folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/support/error.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// An own look: "plain", or look words ("clear", "small", "low") joined by single
// spaces; with an optional recolouring "#rrggbb".
struct OwnSource {
    std::string look;
    std::optional<std::string> colour;
    friend bool operator==(const OwnSource&, const OwnSource&) = default;
};

// The slot's textures taken from a pack in the Studio's pack cache.
struct PackSource {
    std::string project;  // "local" or the Modrinth project id
    std::string title;
    std::string file;  // 40 hex digits: the cached copy's name
    friend bool operator==(const PackSource&, const PackSource&) = default;
};

// Written as an object tagged by "kind" ("own" or "pack"), "kind" first.
struct Source {
    std::variant<OwnSource, PackSource> value;
    friend bool operator==(const Source&, const Source&) = default;
};

template <>
inline constexpr auto fields<OwnSource> = record_fields("OwnSource", field("look", &OwnSource::look, required),
                                                        field("colour", &OwnSource::colour));
template <>
inline constexpr auto fields<PackSource> = record_fields("PackSource", field("project", &PackSource::project, required),
                                                         field("title", &PackSource::title, required),
                                                         field("file", &PackSource::file, required));

template <>
struct JsonCodec<Source> {
    static Status read(const JsonNode& node, Source& out);
    static Result<Json> write(const Source& source);
};

// Slot id → source, in ascending byte order of the ids.
using StudioChoices = std::map<std::string, Source>;

struct Colour {
    std::uint8_t red = 0, green = 0, blue = 0;
    friend bool operator==(const Colour&, const Colour&) = default;
};

// An optional "#" and six hexadecimal digits.
Result<Colour> parse_colour(std::string_view text);

Status check_studio_source(const Source& source);

// studio.json; no choices when it is missing or cannot be read whole.
StudioChoices load_studio_choices(const fs::path& data_dir);

// Sets (or, without a source, clears) one slot's choice and rewrites
// studio.json. A file that exists but cannot be read is kept aside as
// "studio.json.damaged-<ms>" first, so no earlier choice is lost unseen.
Result<StudioChoices> choose_studio_source(const fs::path& data_dir, std::string_view slot,
                                           const std::optional<Source>& source);

}  // namespace corvanel
