/*
 * Renders the chosen styles into one in-memory zip, stores it in an instance's resourcepacks
 * folder and edits options.txt so that the game loads it. Files from all choices meet in a map
 * keyed by path, where a later choice replaces an earlier one. options.txt is handled as a list of
 * lines, of which just the two pack lists are rewritten. The zip is built whole before anything in
 * the instance changes, and it is in place before options.txt names it.
 */
#include "core/studio/styles_pack.hpp"

#include <algorithm>
#include <map>
#include <system_error>

#include "core/archive/zip_writer.hpp"
#include "core/instances/instance.hpp"
#include "core/options/presets.hpp"
#include "core/studio/render.hpp"
#include "core/studio/slots.hpp"
#include "core/support/files.hpp"
#include "core/support/record.hpp"
#include "core/support/text.hpp"

namespace corvanel {

const std::string_view styles_pack_mcmeta =
    "{\n"
    "  \"pack\": {\n"
    "    \"description\": \"Corvanel Styles, made in the launcher's Studio\",\n"
    "    \"pack_format\": 34,\n"
    "    \"supported_formats\": [34, 999],\n"
    "    \"min_format\": 34,\n"
    "    \"max_format\": 999\n"
    "  }\n"
    "}\n";

namespace {

constexpr std::uint32_t entry_mode = 0644;

// The player's options.txt as text. Only a missing file counts as empty: one
// that cannot be read, or is not UTF-8, must never be replaced by our two lines.
Result<std::string> read_options_text(const fs::path& path) {
    std::error_code ec;
    // The link itself is examined, so a dangling link goes on to read_file rather than passing for
    // an empty file. The same holds when the status cannot be told.
    if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return std::string();
    std::string text = TRY(read_file(path));
    if (!is_valid_utf8(text))
        return fail(Error("stream did not contain valid UTF-8").add_context("read " + path.string()));
    return text;
}

// Gives a line such as resourcePacks:["vanilla","file/Corvanel Styles.zip"], with no line end.
std::string pack_list_line(std::string_view key, const std::vector<std::string>& entries) {
    return std::string(key) + ":" + dump_compact(Json(entries));
}

// Removes every copy of the entry, so a list that names the pack twice is mended too.
std::vector<std::string> without_styles_pack(std::vector<std::string> entries) {
    std::erase(entries, styles_pack_entry);
    return entries;
}

// Puts the styles pack last in resourcePacks (a missing line starts from
// "vanilla") and takes it out of incompatibleResourcePacks.
Status enable_styles_pack(std::vector<std::string>& lines) {
    auto enabled = TRY(find_pack_list_option("resourcePacks", lines));
    std::vector<std::string> packs =
        enabled ? without_styles_pack(std::move(enabled->entries)) : std::vector<std::string>{"vanilla"};
    // The game lets later packs override earlier ones. With the old entry dropped first,
    // ["vanilla","file/Corvanel Styles.zip","file/a.zip"] becomes
    // ["vanilla","file/a.zip","file/Corvanel Styles.zip"], so applying again neither doubles the
    // entry nor leaves it below another pack.
    packs.emplace_back(styles_pack_entry);
    if (enabled) {
        lines[enabled->line] = pack_list_line("resourcePacks", packs);
    } else {
        lines.push_back(pack_list_line("resourcePacks", packs));
    }

    // A malformed list here fails after the first list was already changed, so the caller must
    // drop its lines on error instead of writing them.
    auto incompatible = TRY(find_pack_list_option("incompatibleResourcePacks", lines));
    if (incompatible)
        lines[incompatible->line] =
            pack_list_line("incompatibleResourcePacks", without_styles_pack(std::move(incompatible->entries)));
    return {};
}

// Lines as the game writes them: "\n" ends a line, a "\r" before it is dropped.
std::vector<std::string> split_option_lines(std::string_view text) {
    std::vector<std::string> lines;
    // "a:1\r\n\r\nb:2" gives "a:1", "" and "b:2": blank lines are kept, but a final "\n" adds no
    // empty line after it. A last line without "\n" keeps its "\r".
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && ends_with(line, "\r")) line.remove_suffix(1);
        lines.emplace_back(line);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    }
    return lines;
}

}  // namespace

Result<std::string> write_styles_pack(const fs::path& data_dir, const StudioChoices& choices,
                                      const std::optional<std::string>& minecraft) {
    if (choices.empty()) return fail("Pick a style for at least one thing first.");
    std::map<std::string, std::string> files;  // path → bytes, in byte order
    // The first pass takes the table slots and the second the "tex:" ids, since the last insert
    // for a path wins. Within a pass the order is that of the ids, so of two slots sharing a
    // texture the one with the greater id supplies it.
    for (bool picked_textures : {false, true}) {
        for (const auto& [id, source] : choices) {
            // If every id is passed over, the result is still a valid zip with just pack.mcmeta. A
            // known slot that fails to build ends the whole call instead.
            if (starts_with(id, "tex:") != picked_textures || !resolve_style_slot(id)) continue;
            for (auto& file : TRY(build_styles_pack(data_dir, id, source, minecraft)))
                files.insert_or_assign(std::move(file.path), std::move(file.bytes));
        }
    }
    auto writer = TRY(ZipWriter::create_in_memory());
    TRY(writer.add_bytes("pack.mcmeta", std::string(styles_pack_mcmeta), {entry_mode}));
    for (auto& [path, bytes] : files) TRY(writer.add_bytes("assets/minecraft/" + path, std::move(bytes), {entry_mode}));
    return writer.finish_bytes();
}

Result<std::optional<PackListOption>> find_pack_list_option(std::string_view key,
                                                            const std::vector<std::string>& lines) {
    // The colon is part of the match, so a longer key that merely begins with this one is not
    // taken for it. The first match decides: if its value is not a list, the search fails and
    // looks no further.
    std::string prefix = std::string(key) + ":";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!starts_with(lines[i], prefix)) continue;
        auto entries = read_json_text<std::vector<std::string>>(std::string_view(lines[i]).substr(prefix.size()));
        if (!entries)
            return fail(std::move(entries.error().add_context("options.txt: " + std::string(key) + " is not a list")));
        return std::optional<PackListOption>(PackListOption{i, std::move(*entries)});
    }
    return std::optional<PackListOption>();
}

Status apply_studio_styles(const fs::path& data_dir, const fs::path& instance_dir, const StudioChoices& choices) {
    // A damaged record only costs the choice of jar; the newest one serves.
    std::optional<std::string> minecraft;
    if (auto meta = load_instance_meta(instance_dir)) minecraft = meta->minecraft;

    std::string pack = TRY(write_styles_pack(data_dir, choices, minecraft));
    fs::path packs_dir = instance_dir / "resourcepacks";
    TRY(create_dirs(packs_dir));
    TRY(write_file_atomic(packs_dir / styles_pack_name, pack));

    // Held until the function returns, so that reading, editing and writing options.txt form one
    // step. An error from here on leaves the new zip in place with options.txt unchanged.
    auto held = lock_instance_options(instance_dir);
    fs::path options = instance_dir / "options.txt";
    auto lines = split_option_lines(TRY(read_options_text(options)));
    TRY(enable_styles_pack(lines));
    std::string text;
    // Each line gets "\n", including a last one that had none, so "\r\n" endings come out as "\n".
    for (const auto& line : lines) text += line + "\n";
    return write_file_atomic(options, text);
}

}  // namespace corvanel
