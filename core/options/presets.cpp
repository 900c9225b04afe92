/*
 * Reads and rewrites options.txt as an ordered list of keys and raw values, and builds presets,
 * window mode changes and display texts on top of it. Two constant tables drive this: one gives
 * the video settings their labels and formatting, the other holds a column of raw values per
 * preset. Window mode changes and presets take the instance's lock, read the file, edit it in
 * memory and write it back whole. A preset also edits Sodium's JSON options when its jar is found,
 * and detection goes the other way, from the file back to a preset name.
 */
#include "core/options/presets.hpp"

#include <array>
#include <map>
#include <memory>
#include <unordered_map>

#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {
namespace {

enum class Display { plain, chunks, clouds, on_off, fps, particles };

struct VideoOption {
    std::string_view key;
    std::string_view label;
    Display display;
};

// The order here is the display order handed out by video_option_keys, and membership decides
// which keys may be copied between files. A new row needs a larger array size; a size that is too
// large would leave entries with an empty key.
constexpr std::array<VideoOption, 21> video_options{{
    {"renderDistance", "Render distance", Display::chunks},
    {"simulationDistance", "Simulation distance", Display::chunks},
    {"graphicsPreset", "Graphics preset", Display::plain},
    {"particles", "Particles", Display::particles},
    {"renderClouds", "Clouds", Display::clouds},
    {"cloudRange", "Cloud distance", Display::chunks},
    {"entityShadows", "Entity shadows", Display::on_off},
    {"biomeBlendRadius", "Biome blend", Display::plain},
    {"mipmapLevels", "Mipmap levels", Display::plain},
    {"cutoutLeaves", "See-through leaves", Display::on_off},
    {"improvedTransparency", "Improved transparency", Display::on_off},
    {"weatherRadius", "Weather radius", Display::plain},
    {"ao", "Smooth lighting", Display::on_off},
    {"vignette", "Vignette", Display::on_off},
    {"entityDistanceScaling", "Entity distance", Display::plain},
    {"textureFiltering", "Texture filtering", Display::plain},
    {"maxFps", "Max framerate", Display::fps},
    {"enableVsync", "VSync", Display::on_off},
    {"fullscreen", "Fullscreen", Display::on_off},
    {"guiScale", "GUI scale", Display::plain},
    {"fov", "FOV (raw value)", Display::plain},
}};

// The pointer refers to the constant table, so it stays valid for the whole run.
const VideoOption* find_video_option(std::string_view key) {
    for (const auto& option : video_options) {
        if (option.key == key) return &option;
    }
    return nullptr;
}

// Strips quotes at both ends, so a quoted and a bare value are shown alike. The result is a view
// into `raw` and must not outlive it.
std::string_view bare_value(std::string_view raw) {
    while (!raw.empty() && raw.front() == '"') raw.remove_prefix(1);
    while (!raw.empty() && raw.back() == '"') raw.remove_suffix(1);
    return raw;
}

std::string display_value(Display display, std::string_view bare) {
    switch (display) {
        case Display::plain:
            return std::string(bare);
        case Display::chunks:
            return std::string(bare) + " chunks";
        case Display::clouds:
            if (bare == "true") return "Fancy";
            if (bare == "fast") return "Fast";
            if (bare == "false") return "Off";
            return std::string(bare);
        case Display::on_off:
            // Anything other than "true" reads as Off, an empty value included.
            return bare == "true" ? "On" : "Off";
        case Display::fps:
            return bare == "260" ? "Unlimited" : std::string(bare) + " FPS";
        case Display::particles:
            if (bare == "0") return "All";
            if (bare == "1") return "Decreased";
            if (bare == "2") return "Minimal";
            return std::string(bare);
    }
    return std::string(bare);
}

// One column of the preset table; an empty value means the preset has no row.
struct PresetRow {
    std::string_view key;
    // Raw text exactly as it goes into options.txt; the index is the preset's position in
    // preset_names.
    std::array<std::string_view, 4> values;  // lowend, competitive, balanced, pretty
};

// The position of a name is its column in preset_rows, so reordering one means reordering the
// other.
constexpr std::array<std::string_view, 4> preset_names{"lowend", "competitive", "balanced", "pretty"};

// The quotes around the cloud values belong to the value: they are written to the file as they
// stand, and detect_preset compares them byte for byte. An empty cell leaves the player's own
// value alone, as with cloudRange in all but "pretty".
constexpr std::array<PresetRow, 14> preset_rows{{
    {"renderDistance", {"6", "8", "12", "20"}},
    {"simulationDistance", {"5", "6", "10", "12"}},
    {"particles", {"2", "2", "1", "0"}},
    {"renderClouds", {"\"false\"", "\"false\"", "\"fast\"", "\"true\""}},
    {"cloudRange", {"", "", "", "192"}},
    {"entityShadows", {"false", "false", "true", "true"}},
    {"biomeBlendRadius", {"0", "0", "2", "5"}},
    {"mipmapLevels", {"0", "2", "4", "4"}},
    {"cutoutLeaves", {"false", "false", "true", "true"}},
    {"improvedTransparency", {"false", "false", "false", "true"}},
    {"weatherRadius", {"5", "5", "10", "10"}},
    {"ao", {"false", "false", "true", "true"}},
    {"vignette", {"false", "false", "true", "true"}},
    {"entityDistanceScaling", {"0.5", "", "", ""}},
}};

struct SodiumOption {
    std::string_view section;
    std::string_view key;
};

constexpr std::array<SodiumOption, 5> sodium_preset_options{{
    {"performance", "use_entity_culling"},
    {"performance", "use_fog_occlusion"},
    {"performance", "use_block_face_culling"},
    {"performance", "animate_only_visible_textures"},
    {"quality", "improved_fluid_shaping"},
}};

// A missing file counts as empty so that a new instance can be set up; a failed read is passed on,
// which stops the callers before they write.
Result<OptionsFile> read_options_or_empty(const fs::path& path) {
    std::error_code ec;
    if (!fs::exists(fs::status(path, ec))) return OptionsFile{};
    return read_options_file(path);
}

bool has_sodium(const fs::path& mods_dir) {
    std::error_code ec;
    fs::directory_iterator it(mods_dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        // Lower-casing makes the match ignore ASCII case, and the ".jar" ending leaves out files
        // renamed to something like ".jar.disabled". A missing or unreadable folder sets `ec` and
        // counts as no Sodium.
        std::string name = to_lower_ascii(to_valid_utf8(it->path().filename().native()));
        if (starts_with(name, "sodium-fabric") && ends_with(name, ".jar")) return true;
    }
    return false;
}

// "use_fog_occlusion" becomes "Sodium: use fog occlusion".
std::string sodium_label(std::string_view key) {
    std::string label = "Sodium: ";
    for (char c : key) label += c == '_' ? ' ' : c;
    return label;
}

// The file's object; an empty one when it is missing, not JSON or not an
// object. Nothing when it nests deeper than the strict reader goes: nlohmann's
// writer recurses once per level and indents each line by its depth, so such a
// file is left as it is rather than rebuilt. Past the bound nothing is kept, so
// the parse stays linear in the file's size.
std::optional<nlohmann::json> read_sodium_document(const fs::path& path) {
    auto bytes = read_file(path);
    if (!bytes) return nlohmann::json::object();
    bool too_deep = false;
    auto within_bound = [&too_deep](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        // The parser reports depth 0 for the outermost bracket, so depth + 1 is the level being
        // opened. Once the flag is set, the callback refuses everything that follows.
        bool opens =
            event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start;
        if (opens && depth + 1 >= json_max_depth) too_deep = true;
        return !too_deep;
    };
    // Sorted keys: the file is written with members in byte-wise order.
    auto doc = nlohmann::json::parse(*bytes, within_bound, false);
    // Has to come before the object test: a document pruned by the callback could otherwise pass
    // for an empty or smaller one and be written over the player's file.
    if (too_deep) return std::nullopt;
    if (!doc.is_object()) return nlohmann::json::object();
    return doc;
}

Status write_sodium_options(const fs::path& instance_dir, std::string_view preset, PresetResult& result) {
    fs::path path = instance_dir / "config" / "sodium-options.json";
    auto loaded = read_sodium_document(path);
    if (!loaded) {
        // Excessive nesting is reported as skipped and not as an error, so the options.txt part of
        // the preset still counts as applied.
        result.skipped.emplace_back("Sodium options", "sodium-options.json is nested too deeply to edit");
        return {};
    }
    nlohmann::json& doc = *loaded;
    for (const auto& option : sodium_preset_options) {
        // The performance switches are turned on for every preset, the quality one just for
        // "pretty"; "lowend" therefore reports improved fluid shaping as Off.
        bool value = option.section == "quality" ? preset == "pretty" : true;
        // Indexing creates a missing section as null, and the next line turns null or any other
        // non-object into an object. Other members of an existing section are kept.
        auto& section = doc[std::string(option.section)];
        if (!section.is_object()) section = nlohmann::json::object();
        result.applied.emplace_back(sodium_label(option.key), value ? "On" : "Off");
        section[std::string(option.key)] = value;
    }
    TRY(create_dirs(path.parent_path()));
    // Indents by two spaces, leaves non-ASCII characters unescaped, and replaces invalid UTF-8
    // where the default handler would throw.
    return write_file_atomic(path, doc.dump(2, ' ', false, nlohmann::json::error_handler_t::replace));
}

// "lowend", "competitive", "balanced", "pretty"; nothing for another name.
std::optional<std::vector<OptionEntry>> preset_options(std::string_view name) {
    for (std::size_t column = 0; column < preset_names.size(); ++column) {
        if (preset_names[column] != name) continue;
        // This entry leads the list of every preset, so it is written with the rest and
        // detect_preset requires it too.
        std::vector<OptionEntry> list{{"graphicsPreset", "\"custom\""}};
        for (const auto& row : preset_rows) {
            // Rows with an empty cell are left out: "balanced" has no cloudRange or
            // entityDistanceScaling, so its list holds 12 rows plus graphicsPreset, 13 entries.
            if (!row.values[column].empty()) list.emplace_back(std::string(row.key), std::string(row.values[column]));
        }
        return list;
    }
    return std::nullopt;
}

}  // namespace

OptionsFile parse_options_text(std::string_view text) {
    OptionsFile options;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A carriage return is dropped just where a newline followed it; a last line without a
        // newline keeps its own.
        if (end != text.npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        text = end == text.npos ? std::string_view() : text.substr(end + 1);
        // The first colon splits the line and later ones stay in the value, so "a:b:c" gives "a"
        // and "b:c". A line without a colon is not kept and is therefore gone after the next
        // write.
        std::size_t colon = line.find(':');
        if (colon == line.npos) continue;
        options.emplace_back(std::string(line.substr(0, colon)), std::string(line.substr(colon + 1)));
    }
    return options;
}

// Lines end in a bare newline, so a file read with CRLF endings is written back with LF.
std::string render_options_text(const OptionsFile& options) {
    std::string text;
    for (const auto& [key, value] : options) text += key + ":" + value + "\n";
    return text;
}

Result<OptionsFile> read_options_file(const fs::path& path) {
    auto text = read_file(path);
    if (!text) return fail(Error(text.error().root_cause()).add_context("read " + path.string()));
    // Invalid text is refused and not repaired, because a repaired value would be stored on the
    // next write.
    if (!is_valid_utf8(*text))
        return fail(Error("stream did not contain valid UTF-8").add_context("read " + path.string()));
    return parse_options_text(*text);
}

Status write_options_file(const fs::path& path, const OptionsFile& options) {
    return write_file_atomic(path, render_options_text(options));
}

// An existing entry is changed where it stands, which keeps the file's line order; a new key goes
// to the end.
void set_option(OptionsFile& options, std::string_view key, std::string_view value) {
    for (auto& entry : options) {
        if (entry.first == key) {
            entry.second = value;
            return;
        }
    }
    options.emplace_back(std::string(key), std::string(value));
}

std::string option_label(std::string_view key) {
    const auto* option = find_video_option(key);
    return std::string(option ? option->label : key);
}

// A key outside the table is shown as its raw value without the surrounding quotes.
std::string format_option_value(std::string_view key, std::string_view raw) {
    const auto* option = find_video_option(key);
    return display_value(option ? option->display : Display::plain, bare_value(raw));
}

bool is_video_option(std::string_view key) { return find_video_option(key) != nullptr; }

std::vector<std::string_view> video_option_keys() {
    std::vector<std::string_view> keys;
    for (const auto& option : video_options) keys.push_back(option.key);
    return keys;
}

// The caller must keep the returned lock for its whole read, edit and write. The mutex is not
// recursive, so taking it twice for one instance on the same thread would deadlock, and it has no
// effect on other processes such as the running game.
std::unique_lock<std::mutex> lock_instance_options(const fs::path& instance_dir) {
    // One mutex per instance folder for the run; the folder's own spelling is
    // resolved so a link or a trailing "/." shares the lock.
    static std::mutex registry_lock;
    // Entries are not erased, so the plain pointer taken below stays valid after the registry is
    // unlocked.
    static std::unordered_map<std::string, std::unique_ptr<std::mutex>> locks;
    std::error_code ec;
    // Accepts a folder that does not exist yet; if resolving fails, the key falls back to the
    // absolute path tidied as text.
    fs::path key = fs::weakly_canonical(instance_dir, ec);
    if (ec) key = fs::absolute(instance_dir, ec).lexically_normal();
    std::mutex* lock = nullptr;
    {
        // Covers just the lookup. Waiting for an instance's mutex happens after this guard is
        // gone, so a long edit in one instance does not hold up the others.
        std::lock_guard guard(registry_lock);
        auto& slot = locks[key.native()];
        if (!slot) slot = std::make_unique<std::mutex>();
        lock = slot.get();
    }
    return std::unique_lock(*lock);
}

Status set_window_mode_options(const fs::path& instance_dir, std::string_view window_mode, std::string_view minecraft) {
    fs::path path = instance_dir / "options.txt";
    auto held = lock_instance_options(instance_dir);
    auto options = TRY(read_options_or_empty(path));
    // "1.21.4" counts as old numbering, while a version that does not start with "1.", an empty
    // one included, counts as new.
    bool old_numbering = minecraft.size() >= 2 && starts_with(minecraft, "1.");
    if (window_mode == "fullscreen" || window_mode == "borderless") {
        set_option(options, "fullscreen", "true");
        // Borderless is written as fullscreen with exclusiveFullscreen off. Under the old
        // numbering that second key is not written, so both modes give the same file.
        if (!old_numbering) set_option(options, "exclusiveFullscreen", window_mode == "fullscreen" ? "true" : "false");
    } else {
        // Any other mode name means windowed, and an exclusiveFullscreen entry already in the file
        // is left as it is.
        set_option(options, "fullscreen", "false");
    }
    return write_options_file(path, options);
}

Json preset_result_json(const PresetResult& result) {
    Json out = Json::object();
    out["preset"] = result.preset;
    out["applied"] = Json::array();
    // Pairs become two-element arrays, and an empty list is still written as [] so both members
    // are present.
    for (const auto& [label, text] : result.applied) out["applied"].push_back(Json::array({label, text}));
    out["skipped"] = Json::array();
    for (const auto& [label, reason] : result.skipped) out["skipped"].push_back(Json::array({label, reason}));
    return out;
}

Result<PresetResult> apply_graphics_preset(const fs::path& instance_dir, std::string_view name) {
    // An unknown name fails here, before the lock is taken or a file is touched.
    auto list = preset_options(name);
    if (!list) return fail("unknown preset " + std::string(name));
    fs::path path = instance_dir / "options.txt";
    auto held = lock_instance_options(instance_dir);
    auto options = TRY(read_options_or_empty(path));
    PresetResult result;
    result.preset = name;
    for (const auto& [key, value] : *list) {
        set_option(options, key, value);
        // The graphicsPreset entry is written like the others but left out of the report.
        if (key != "graphicsPreset") result.applied.emplace_back(option_label(key), format_option_value(key, value));
    }
    // options.txt is saved before the Sodium part starts, so an error from that part is returned
    // with these changes already in place.
    TRY(write_options_file(path, options));
    // The game's own frame-rate limit and VSync stay the player's choice.
    result.skipped.emplace_back("Max framerate and VSync", "Kept as you set them");
    if (!has_sodium(instance_dir / "mods")) {
        result.skipped.emplace_back("Sodium options", "Sodium is not installed in this instance");
        return result;
    }
    // Still runs under `held`, so two presets applied to one instance cannot mix their Sodium
    // edits.
    TRY(write_sodium_options(instance_dir, name, result));
    return result;
}

std::optional<std::string> detect_preset(const fs::path& instance_dir) {
    auto options = read_options_file(instance_dir / "options.txt");
    if (!options) return std::nullopt;
    std::map<std::string, std::string> values;
    // For a repeated key the later line overwrites the earlier one.
    for (const auto& [key, value] : *options) values[key] = value;
    for (auto name : preset_names) {
        bool matches = true;
        // Dereferencing is fine here because the name comes from preset_names, for which
        // preset_options returns a list.
        const auto list = *preset_options(name);
        for (const auto& [key, value] : list) {
            auto it = values.find(key);
            // Values are compared raw, and keys outside the preset are ignored. Changing
            // renderDistance from 12 to 13 after "balanced" is enough for no match. As
            // renderDistance differs in all four columns, at most one preset can match.
            if (it == values.end() || it->second != value) {
                matches = false;
                break;
            }
        }
        if (matches) return std::string(name);
    }
    return std::nullopt;
}

}  // namespace corvanel
