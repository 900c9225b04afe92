/*
 * Compares two options.txt files over a fixed list of video settings, copies chosen values from
 * one into the other, and reduces a file to labels with display texts. Each job turns the parsed
 * lines into a map for lookup and formats values with the shared preset helpers. Copying is the
 * one job that writes, and it holds the instance's lock from before it reads the target until
 * after the write.
 */
#include "core/options/compare.hpp"

#include "core/packs/import_source.hpp"

namespace corvanel {
namespace {

using KeyMap = std::map<std::string, std::string, std::less<>>;

// Later lines of a key win, as the game reads them.
KeyMap key_map(const OptionsFile& options) {
    KeyMap map;
    for (const auto& [key, value] : options) map[key] = value;
    return map;
}

// None means the key is absent; a key with an empty value still goes through the formatter.
std::optional<std::string> display_of(const KeyMap& map, std::string_view key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return format_option_value(key, it->second);
}

}  // namespace

Result<fs::path> check_options_file(std::string_view path) {
    // System calls end a path at its first NUL, so the file tested could differ from the one whose
    // name is checked.
    if (path.find('\0') != std::string_view::npos) return fail(std::string(pick_options_file_text));
    fs::path file(path);
    std::error_code ec;
    // With the error code overload a missing file gives a status that is not a regular file
    // instead of an exception.
    if (file.filename() != "options.txt" || !fs::is_regular_file(fs::status(file, ec)))
        return fail(std::string(pick_options_file_text));
    return file;
}

Result<SettingsComparison> compare_options(const fs::path& ours, const fs::path& theirs, std::string_view launcher) {
    // Our file may be unreadable, which counts as empty and makes the rows "missing-ours"; a
    // failed read of theirs ends the comparison.
    OptionsFile own = read_options_file(ours).value_or(OptionsFile{});
    OptionsFile other = TRY(read_options_file(theirs));
    KeyMap own_map = key_map(own), other_map = key_map(other);

    SettingsComparison comparison;
    for (std::string_view key : video_option_keys()) {
        auto mine = own_map.find(key);
        auto their = other_map.find(key);
        // A setting neither file has gets no row, so the last branch below can rely on exactly one
        // side having it.
        if (mine == own_map.end() && their == other_map.end()) continue;
        CompareRow row{std::string(key), option_label(key), display_of(own_map, key), display_of(other_map, key), {}};
        if (mine != own_map.end() && their != other_map.end()) {
            // Raw bytes: "fast" in quotes and bare fast show alike but the game reads them apart.
            row.status = mine->second == their->second ? "same" : "different";
        } else {
            row.status = mine != own_map.end() ? "missing-theirs" : "missing-ours";
        }
        comparison.rows.push_back(std::move(row));
    }

    // Before 1.16 the same choice was the fancyGraphics switch.
    if ((other_map.contains("graphicsMode") || other_map.contains("fancyGraphics")) &&
        !other_map.contains("graphicsPreset")) {
        comparison.notes.emplace_back(
            "Their options come from an older Minecraft that used Fast/Fancy/Fabulous graphics; newer versions split "
            "that into separate settings, so it cannot be matched one to one.");
    }
    // An empty optional equals no enumerator, so without a recognised launcher neither of the two
    // launcher notes is added.
    std::optional<SourceLauncher> theirs_from = source_launcher_named(launcher);
    if (theirs_from == SourceLauncher::lunar) {
        comparison.notes.emplace_back(
            "Lunar keeps some settings in its own files (its FPS limiter, Lunar mods and their options). Those are not "
            "in options.txt and cannot be matched.");
    } else if (theirs_from == SourceLauncher::feather) {
        comparison.notes.emplace_back(
            "Feather keeps its own mod settings in its own files; only options.txt is compared.");
    }
    comparison.notes.emplace_back(
        "Mods, shaders, resource packs, window size and the PC's background load also change FPS. Compare with the "
        "same mods and the same window size.");
    return comparison;
}

Result<PresetResult> copy_options(const fs::path& instance_dir, const fs::path& other,
                                  const std::vector<std::string>& keys) {
    KeyMap theirs = key_map(TRY(read_options_file(other)));
    fs::path path = instance_dir / "options.txt";
    // The named guard keeps the mutex locked until the function returns, so the read and the write
    // below form one step for other holders of this lock.
    auto held = lock_instance_options(instance_dir);
    OptionsFile options;
    std::error_code ec;
    // A missing file starts out empty, while a failed read stops the copy before the file could be
    // replaced by just the chosen keys.
    if (fs::exists(fs::status(path, ec))) options = TRY(read_options_file(path));

    PresetResult result;
    result.preset = "copied";
    for (const auto& key : keys) {
        if (!is_video_option(key)) return fail(key + " is not a video setting the launcher copies");
        auto it = theirs.find(key);
        // The instance keeps its own value for a key the source lacks.
        if (it == theirs.end()) {
            result.skipped.emplace_back(option_label(key), "Not in the other options file");
            continue;
        }
        // The raw value is stored with its quotes, and the formatted text goes to the report:
        // "fast" in quotes stays quoted in the file but is listed as Fast.
        set_option(options, key, it->second);
        result.applied.emplace_back(option_label(key), format_option_value(key, it->second));
    }
    TRY(write_options_file(path, options));
    return result;
}

std::map<std::string, std::string> read_video_settings(const fs::path& instance_dir) {
    // An unreadable file becomes an empty list and so gives an empty summary.
    KeyMap values = key_map(read_options_file(instance_dir / "options.txt").value_or(OptionsFile{}));
    std::map<std::string, std::string> summary;
    for (std::string_view key : video_option_keys()) {
        // The map sorts by label, so the summary does not follow the display order of the keys.
        if (auto text = display_of(values, key)) summary[option_label(key)] = *text;
    }
    return summary;
}

}  // namespace corvanel
