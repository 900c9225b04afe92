/*
 * Builds the files that restyle one slot, and the preview picture for it. A slot is resolved to
 * texture paths; an own source reads these from a game jar and alters pixels and hand models,
 * while a pack source reads them from its zip in the cache. Both go through read_slot_textures, so
 * the resulting paths are relative to "assets/minecraft/" whatever folder the pack was zipped in.
 * The preview runs the same build and shows its first PNG, so it matches what the pack would hold.
 * Results stay in memory; nothing here writes to disk.
 */
#include "core/studio/render.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "core/studio/game_jars.hpp"
#include "core/support/json_node.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

constexpr std::string_view assets = "assets/minecraft/";

// The folder above "assets/minecraft/" a pack was zipped with: the shortest
// such prefix, the first of equals.
std::string zip_root(const ZipArchive& archive) {
    std::optional<std::string> root;
    for (const auto& name : archive.raw_entry_names()) {
        auto at = name.find(assets);
        // The match must start a path part: "Pack/assets/minecraft/a.png" gives the root "Pack/",
        // while "myassets/minecraft/a.png" is passed over.
        if (at == std::string::npos || (at > 0 && name[at - 1] != '/')) continue;
        if (!root || at < root->size()) root = name.substr(0, at);
    }
    // Without any match the lookups use the plain path and find nothing, so this needs no error.
    return root.value_or("");
}

std::string file_name_of(std::string_view path) {
    auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Splits at each single space: "clear low" gives two words. An empty look or a double space gives
// an empty word, which does no harm because has_word compares whole words.
std::vector<std::string> look_words(std::string_view look) {
    std::vector<std::string> words;
    for (;;) {
        auto space = look.find(' ');
        words.emplace_back(look.substr(0, space));
        if (space == std::string_view::npos) return words;
        look.remove_prefix(space + 1);
    }
}

bool has_word(const std::vector<std::string>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

Result<ZipArchive> open_archive(const fs::path& path) {
    return open_zip_file(path, "open " + path.string(), "read " + path.string());
}

// ---- model rewriting -------------------------------------------------------

std::string shortest_double(double value) {
    // Without a precision, to_chars writes the shortest text that reads back as the same double,
    // and 64 characters hold any of these. A whole number gets ".0" to stay a decimal: 3 becomes
    // "3.0".
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // "n": inf and nan stay as they are
    return text;
}

// Numbers are kept as text, so those not changed here keep their exact spelling. Times 0.7, "0.5"
// becomes "0.35"; anything but a number is left alone.
void change_number(JsonNode& node, double (*change)(double)) {
    if (node.kind != JsonNode::Kind::number) return;
    double value = 0;
    std::from_chars(node.text.data(), node.text.data() + node.text.size(), value);
    node.text = shortest_double(change(value));
}

// Null for a node that is no object as well as for a missing key, so a model with an unexpected
// shape is left unchanged there. The pointer leads into `object`, for changing the value in place.
JsonNode* member(JsonNode& object, std::string_view key) {
    if (object.kind != JsonNode::Kind::object) return nullptr;
    for (auto& [name, value] : object.members)
        if (name == key) return &value;
    return nullptr;
}

// Accepts a null array so that the result of member() can be passed straight in.
JsonNode* item(JsonNode* array, std::size_t index) {
    if (!array || array->kind != JsonNode::Kind::array || index >= array->items.size()) return nullptr;
    return &array->items[index];
}

// `depth` is the level of the node itself. The caller has already indented its first line, so only
// children and the closing bracket are indented here.
void write_pretty(const JsonNode& node, int depth, std::string& out) {
    auto indent = [&](int level) { out.append(std::size_t(level) * 2, ' '); };
    switch (node.kind) {
        case JsonNode::Kind::null:
            out += "null";
            break;
        case JsonNode::Kind::boolean:
            out += node.boolean ? "true" : "false";
            break;
        case JsonNode::Kind::number:
            out += node.text;
            break;
        case JsonNode::Kind::string:
            out += Json(node.text).dump();
            break;
        case JsonNode::Kind::array:
            if (node.items.empty()) {
                out += "[]";
                break;
            }
            out += "[\n";
            for (std::size_t i = 0; i < node.items.size(); ++i) {
                indent(depth + 1);
                write_pretty(node.items[i], depth + 1, out);
                out += i + 1 < node.items.size() ? ",\n" : "\n";
            }
            indent(depth);
            out += "]";
            break;
        case JsonNode::Kind::object: {
            if (node.members.empty()) {
                out += "{}";
                break;
            }
            // Sorts pointers rather than members, which leaves the node unchanged and copies no
            // subtree. Sorted keys make the text independent of the order in the source file.
            std::vector<const std::pair<std::string, JsonNode>*> sorted;
            for (const auto& m : node.members) sorted.push_back(&m);
            std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
            out += "{\n";
            for (std::size_t i = 0; i < sorted.size(); ++i) {
                indent(depth + 1);
                out += Json(sorted[i]->first).dump() + ": ";
                write_pretty(sorted[i]->second, depth + 1, out);
                out += i + 1 < sorted.size() ? ",\n" : "\n";
            }
            indent(depth);
            out += "}";
            break;
        }
    }
}

// ---- preview ----------------------------------------------------------------

std::uint32_t to_pixels(float value, std::uint32_t limit) {
    // Clamped while still a float, because converting a negative or too large float to an unsigned
    // integer is undefined.
    float rounded = std::round(value);
    std::uint32_t pixels = rounded <= 0 ? 0
                           : rounded >= float(std::numeric_limits<std::uint32_t>::max())
                               ? std::numeric_limits<std::uint32_t>::max()
                               : std::uint32_t(rounded);
    return std::min(pixels, limit);
}

// Source-over blending with colours not multiplied by alpha, hence the division by the joint alpha
// `a`. White at alpha 51 (0.2) over opaque black gives a = 0.2 + 1 - 0.2 = 1 and a grey of about
// 51. The two early cases skip the arithmetic and keep their pixels exact.
void lay_over(std::uint8_t* d, const std::uint8_t* s) {
    if (s[3] == 0) return;
    if (s[3] == 255) {
        std::copy(s, s + 4, d);
        return;
    }
    float as = s[3] / 255.0f, ad = d[3] / 255.0f;
    float a = as + ad - as * ad;
    if (a == 0) return;
    for (int c = 0; c < 3; ++c) {
        float cs = s[c] / 255.0f, cd = d[c] / 255.0f;
        d[c] = std::uint8_t((cs * as + cd * ad * (1 - as)) / a * 255.0f);
    }
    d[3] = std::uint8_t(a * 255.0f);
}

// Needs at least one crop. Crops are fractions of the image, and the first alone sets the canvas
// size: 0.25 by 0.5 of a 64x32 image gives 16x16. Later ones add their position and are laid over
// the earlier ones from the canvas's top left corner.
RgbaImage crop_preview(const RgbaImage& image, const std::vector<PreviewCrop>& crops) {
    std::uint32_t W = image.width, H = image.height;
    std::uint32_t cw = std::max<std::uint32_t>(to_pixels(crops.front().width * float(W), W), 1);
    std::uint32_t ch = std::max<std::uint32_t>(to_pixels(crops.front().height * float(H), H), 1);
    RgbaImage canvas{cw, ch, std::vector<std::uint8_t>(std::size_t(cw) * ch * 4, 0)};
    for (const auto& crop : crops) {
        // `left` and `top` are at most W and H, so the subtractions below cannot wrap. A crop
        // starting at 56 of 64 fills 8 columns of a 16 wide canvas and leaves the rest as it was.
        std::uint32_t left = to_pixels(crop.x * float(W), W), top = to_pixels(crop.y * float(H), H);
        std::uint32_t w = std::min(cw, W - left), h = std::min(ch, H - top);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) lay_over(canvas.at(x, y), image.at(left + x, top + y));
    }
    return canvas;
}

// Animated textures stack square frames downwards: 16x64 is cut to its top 16x16. A picture that
// is square, wide or no whole number of frames, such as 16x40, stays whole. The width test also
// keeps the remainder from dividing by zero.
RgbaImage first_frame(RgbaImage image) {
    if (image.width == 0 || image.width >= image.height || image.height % image.width != 0) return image;
    // Pixels lie row by row from the top, so shortening the buffer drops exactly the lower frames.
    image.pixels.resize(std::size_t(image.width) * image.width * 4);
    image.height = image.width;
    return image;
}

Result<std::vector<StyleFile>> build_own(const fs::path& data_dir, const ResolvedSlot& slot, const OwnSource& own,
                                         const std::optional<std::string>& minecraft) {
    std::optional<Colour> colour;
    // Parsed before the jar is looked for, so a bad colour fails without any file work.
    if (own.colour) colour = TRY(parse_colour(*own.colour));
    fs::path jar_path = TRY(find_game_jar(data_dir, minecraft));
    ZipArchive jar = TRY(open_archive(jar_path));
    auto files = read_slot_textures(jar, slot.textures);
    auto words = look_words(own.look);
    bool clear = has_word(words, "clear"), small = has_word(words, "small"), low = has_word(words, "low");
    for (auto& file : files) {
        // The list also holds ".mcmeta" files, which pass through unchanged.
        if (!ends_with(file.path, ".png")) continue;
        RgbaImage image = TRY(decode_image(file.bytes));
        std::string name = file_name_of(file.path);
        if (clear && name == "end_crystal.png") clear_crystal(image);
        if (low && starts_with(name, "fire_")) lower_fire(image);
        if (colour) tint_image(image, *colour);
        file.bytes = TRY(encode_png(image));
    }
    // "small" and "low" also change how the item is held, which is set in the models and not in
    // the textures. A model the jar does not have is skipped, but one that cannot be rewritten
    // fails the build.
    if (small || low) {
        for (const auto& model : slot.models) {
            auto bytes = read_zip_entry(jar, std::string(assets) + model);
            if (!bytes) continue;
            files.push_back({model, TRY(rewrite_hand_model(*bytes, small, low))});
        }
    }
    return files;
}

// One texture found, under its own name or a fallback, is enough. The textures are really read for
// this, so an entry that cannot be read does not count.
bool pack_covers_slot(const ZipArchive& archive, std::string_view slot) {
    auto resolved = resolve_style_slot(slot);
    return resolved && !read_slot_textures(archive, resolved->textures).empty();
}

}  // namespace

fs::path studio_cache_dir(const fs::path& data_dir) { return data_dir / "cache" / "studio"; }

// Imports and downloads store a pack at this path and build_styles_pack looks for it there, so a
// change here cuts off packs already cached.
fs::path studio_pack_path(const fs::path& data_dir, const std::string& file) {
    return studio_cache_dir(data_dir) / (file + ".zip");
}

// Tries a texture's own path, then its fallbacks in order, and takes the first that can be read.
// Whatever name matched, the file is returned under `texture.path`. Textures the archive lacks are
// left out without an error, so the list may be empty.
std::vector<StyleFile> read_slot_textures(const ZipArchive& archive, const std::vector<SlotTexture>& textures) {
    std::string base = zip_root(archive) + std::string(assets);
    std::vector<StyleFile> files;
    for (const auto& texture : textures) {
        std::vector<std::string> names = {base + texture.path};
        for (const auto& fallback : texture.fallbacks) names.push_back(base + fallback);
        for (const auto& name : names) {
            auto bytes = read_zip_entry(archive, name);
            if (!bytes) continue;
            files.push_back({texture.path, std::move(*bytes)});
            // The animation data is looked up beside the name that matched, so a fallback picture
            // is not paired with the data of another file.
            if (auto meta = read_zip_entry(archive, name + ".mcmeta"))
                files.push_back({texture.path + ".mcmeta", std::move(*meta)});
            break;
        }
    }
    return files;
}

std::vector<std::string> slots_in_pack(const ZipArchive& archive) {
    std::vector<std::string> ids;
    for (const auto& slot : STYLE_SLOTS)
        if (pack_covers_slot(archive, slot.id)) ids.push_back(slot.id);
    return ids;
}

// `minecraft` matters for an own source alone, where it picks the jar. A pack that has none of the
// slot's textures gives an empty list and not an error.
Result<std::vector<StyleFile>> build_styles_pack(const fs::path& data_dir, std::string_view slot_id,
                                                 const Source& source, const std::optional<std::string>& minecraft) {
    ResolvedSlot slot = TRY(resolve_style_slot(slot_id));
    if (auto* own = std::get_if<OwnSource>(&source.value)) return build_own(data_dir, slot, *own, minecraft);
    // Must come before `pack.file` is made into a path.
    TRY(check_studio_source(source));
    const auto& pack = std::get<PackSource>(source.value);
    ZipArchive archive = TRY(open_archive(studio_pack_path(data_dir, pack.file)));
    return read_slot_textures(archive, slot.textures);
}

Result<std::optional<std::string>> render_studio_preview(const fs::path& data_dir, std::string_view slot_id,
                                                         const Source& source) {
    ResolvedSlot slot = TRY(resolve_style_slot(slot_id));
    auto files = TRY(build_styles_pack(data_dir, slot_id, source, std::nullopt));
    // The first PNG in the slot's texture order stands for the whole slot.
    auto png = std::find_if(files.begin(), files.end(), [](const StyleFile& f) { return ends_with(f.path, ".png"); });
    std::string bytes;
    if (png != files.end()) {
        bytes = std::move(png->bytes);
    } else {
        // Reached when the source gave no picture. The slot's preview texture is then shown as the
        // newest jar has it; an empty optional means there is no picture to show, which is not a
        // failure.
        if (!slot.preview_texture) return std::optional<std::string>();
        fs::path jar_path = TRY(find_game_jar(data_dir, std::nullopt));
        ZipArchive jar = TRY(open_archive(jar_path));
        auto texture = read_zip_entry(jar, std::string(assets) + *slot.preview_texture);
        if (!texture) return std::optional<std::string>();
        bytes = std::move(*texture);
    }
    RgbaImage image = TRY(decode_image(bytes));
    image = slot.preview_crops.empty() ? first_frame(std::move(image)) : crop_preview(image, slot.preview_crops);
    return std::optional<std::string>(TRY(encode_png_data_url(image)));
}

void tint_image(RgbaImage& image, const Colour& colour) {
    const float target[3] = {float(colour.red), float(colour.green), float(colour.blue)};
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        std::uint8_t* p = &image.pixels[i];
        // Worked out before the loop below, which overwrites the channels it is made from.
        float l = (0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]) / 255.0f;
        for (int c = 0; c < 3; ++c) {
            float value = l < 0.5f ? 2.0f * target[c] * l : (255.0f - target[c]) * (2.0f * l - 1.0f) + target[c];
            p[c] = std::uint8_t(std::clamp(std::round(value), 0.0f, 255.0f));
        }
    }
}

// Makes the top left quarter transparent, 32x16 of a 64x32 picture, and leaves its colours in
// place. Working in halves suits textures of any resolution.
void clear_crystal(RgbaImage& image) {
    std::uint32_t w = image.width / 2, h = image.height / 2;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) image.at(x, y)[3] = 0;
}

// Moves the picture down inside each square frame by 45 percent of its side. For a side of 16 the
// drop is 7: rows 0 to 6 become transparent, rows 7 to 15 take the old rows 0 to 8, and the lowest
// 7 are lost.
void lower_fire(RgbaImage& image) {
    std::uint32_t s = std::min(image.width, image.height);
    if (s == 0) return;  // no frame to move
    std::uint32_t drop = 45 * s / 100;
    // Rows are read from an untouched copy: in place, row 14 would take row 7 after that had
    // already been replaced by row 0.
    const RgbaImage copy = image;
    std::size_t row_bytes = std::size_t(image.width) * 4;
    for (std::uint32_t frame_top = 0; frame_top < image.height; frame_top += s) {
        // Stops at the image's end when the height is no whole number of frames.
        std::uint32_t frame_end = std::min(frame_top + s, image.height);
        for (std::uint32_t y = frame_top; y < frame_end; ++y) {
            std::uint8_t* row = image.at(0, y);
            if (y - frame_top < drop)
                std::fill(row, row + row_bytes, 0);
            else
                std::copy(copy.at(0, y - drop), copy.at(0, y - drop) + row_bytes, row);
        }
    }
}

// Changes the two first-person entries under "display" and nothing else, though the whole model is
// written anew with sorted keys. An entry, scale or translation that is missing is not added, so a
// model without them comes back merely reformatted.
Result<std::string> rewrite_hand_model(std::string_view model_json, bool small, bool low) {
    JsonNode model = TRY(parse_json_strict(model_json));
    if (JsonNode* display = member(model, "display")) {
        for (const char* hand : {"firstperson_righthand", "firstperson_lefthand"}) {
            JsonNode* entry = member(*display, hand);
            if (!entry) continue;
            if (small) {
                for (std::size_t i = 0; i < 3; ++i)
                    if (JsonNode* n = item(member(*entry, "scale"), i))
                        change_number(*n, [](double v) { return v * 0.7; });
            }
            if (low) {
                // Index 1 is the vertical axis: a translation of [0, 4, 1] becomes [0, 1.0, 1].
                if (JsonNode* n = item(member(*entry, "translation"), 1))
                    change_number(*n, [](double v) { return v - 3; });
            }
        }
    }
    std::string out;
    write_pretty(model, 0, out);
    return out;
}

}  // namespace corvanel
