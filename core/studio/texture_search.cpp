/*
 * Finds block and item pictures in the game jar by file name and returns them as labelled
 * thumbnails. The query is first brought into the form texture names have, then the jar's entry
 * names are filtered, sorted and cut to the limit. Pictures are read and decoded after the cut,
 * which bounds the costly work per search. Each hit's id is one that resolve_style_slot has
 * accepted.
 */
#include "core/studio/texture_search.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "core/archive/zip_reader.hpp"
#include "core/studio/game_jars.hpp"
#include "core/studio/slots.hpp"
#include "core/support/image.hpp"
#include "core/support/text.hpp"
#include "core/support/unicode.hpp"

namespace corvanel {

namespace {

constexpr std::string_view textures_dir = "assets/minecraft/textures/";

std::string_view last_segment(std::string_view path) {
    auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Works on the first code point, not the first byte, because the upper-case form may take a
// different number of bytes. The tail therefore starts at the count of bytes read, not of bytes
// written. Text that begins with broken UTF-8 comes back unchanged.
std::string upper_first(std::string text) {
    if (text.empty()) return text;
    std::int32_t at = 0;
    UChar32 first = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), at, std::int32_t(text.size()), first);
    if (first < 0) return text;
    UChar32 upper = u_toupper(first);
    if (upper == first) return text;
    std::uint8_t encoded[U8_MAX_LENGTH];
    std::int32_t length = 0;
    U8_APPEND_UNSAFE(encoded, length, upper);
    return std::string(reinterpret_cast<const char*>(encoded), std::size_t(length)) + text.substr(std::size_t(at));
}

// A strip of animation frames stacked top to bottom shows its first frame.
RgbaImage top_square(RgbaImage image) {
    // A 16 by 64 picture is four frames and keeps its first 16 * 16 * 4 = 1024 bytes. One of 16 by
    // 40 is no whole number of squares and stays as it is, as does a wide one; the zero test also
    // guards the division.
    if (image.width == 0 || image.height <= image.width || image.height % image.width != 0) return image;
    image.pixels.resize(std::size_t(image.width) * image.width * 4);
    image.height = image.width;
    return image;
}

// The names below the texture folder that the query picks: block and item
// pictures only, matched on the file name alone. A name the Studio could not
// take as a slot is never offered.
std::vector<std::string> matching_names(const ZipArchive& jar, std::string_view query) {
    std::vector<std::string> names;
    for (const auto& entry : jar.raw_entry_names()) {
        if (!starts_with(entry, textures_dir) || !ends_with(entry, ".png")) continue;
        std::string name = entry.substr(textures_dir.size());
        if (!starts_with(name, "block/") && !starts_with(name, "item/")) continue;
        // The extension still belongs to the name here, so the query "png" matches every picture.
        if (last_segment(name).find(query) == std::string_view::npos) continue;
        if (!resolve_style_slot("tex:" + name)) continue;
        names.push_back(std::move(name));
    }
    // Length covers the folder and extension too, and equal lengths fall back to byte order. That
    // fixes the order fully, so the same names survive the cut to the limit each time.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    return names;
}

}  // namespace

// Broken UTF-8 is repaired before the Unicode steps. Trimming precedes the replacement, or outer
// spaces would turn into underscores: " Diamond Ore " becomes "diamond_ore".
std::string normalize_texture_query(std::string_view query) {
    std::string valid = to_valid_utf8(query);
    std::string text = unicode_lower(trim_unicode(valid));
    std::replace(text.begin(), text.end(), ' ', '_');
    return text;
}

std::string texture_label(std::string_view name) {
    std::string_view file = last_segment(name);
    while (ends_with(file, ".png")) file.remove_suffix(4);
    std::string words(file);
    std::replace(words.begin(), words.end(), '_', ' ');
    return upper_first(std::move(words)) + (starts_with(name, "block/") ? " (block)" : " (item)");
}

Result<std::vector<TextureHit>> search_studio_textures(const fs::path& data_dir, std::string_view query) {
    std::string wanted = normalize_texture_query(query);
    // Counts bytes after normalizing, so a single two-byte letter such as "é" is long enough.
    if (wanted.size() < 2) return std::vector<TextureHit>{};
    fs::path jar_path = TRY(find_game_jar(data_dir, std::nullopt));
    ZipArchive jar = TRY(open_zip_file(jar_path, "open " + jar_path.string(), "read " + jar_path.string()));

    auto names = matching_names(jar, wanted);
    if (names.size() > texture_hit_limit) names.resize(texture_hit_limit);
    std::vector<TextureHit> hits;
    for (const auto& name : names) {
        auto bytes = read_zip_entry(jar, std::string(textures_dir) + name);
        // A picture that cannot be read or decoded costs just its own hit and no later name fills
        // the gap, while a failure to encode ends the search.
        if (!bytes) continue;
        auto image = decode_png(*bytes);
        if (!image) continue;
        std::string src = TRY(encode_png_data_url(top_square(std::move(*image))));
        hits.push_back({"tex:" + name, texture_label(name), std::move(src)});
    }
    return hits;
}

}  // namespace corvanel
