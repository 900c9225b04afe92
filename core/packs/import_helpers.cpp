/*
 * Supports an import with its reply JSON, a filtered folder copy, the names for a CurseForge
 * pack's downloads and the starting record of an instance. The functions do not call each other,
 * apart from the copy calling itself for subfolders. The copy and the reply meet in ImportResult:
 * what the copy holds back is added to `skipped`, which the reply later lists.
 */
#include "core/packs/import_helpers.hpp"

#include "core/packs/login_data.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {

// Each skipped item becomes a two-element array, the name first and then the reason.
Json import_result_to_json(const ImportResult& result) {
    Json skipped = Json::array();
    for (const auto& [name, reason] : result.skipped) skipped.push_back(Json::array({name, reason}));
    Json out = Json::object();
    out["copied"] = result.copied;
    out["copied_mods"] = result.copied_mods;
    out["downloaded"] = result.downloaded;
    out["instance_id"] = result.instance_id;
    out["notes"] = result.notes;
    out["skipped"] = std::move(skipped);
    return out;
}

// Returns the number of files copied, subfolders included. The destination is made first, so an
// empty source still leaves an empty folder. A failed copy stops everything and leaves the files
// already copied for the caller to remove.
Result<std::uint64_t> copy_tree_skipping_login_data(const fs::path& source, const fs::path& destination,
                                                    ImportResult& result) {
    TRY(create_dirs(destination));
    std::uint64_t copied = 0;
    for (const auto& entry : TRY(list_dir(source))) {
        std::string name = to_valid_utf8(entry.path().filename().native());
        if (is_login_data(name)) {
            result.skipped.emplace_back(name, std::string(login_data_reason));
            continue;
        }
        std::error_code ec;
        // Links are not followed; they match neither branch below and are not copied.
        fs::file_status status = entry.symlink_status(ec);
        if (ec) continue;
        // Uses the original file name, not the converted `name`, so a name with invalid UTF-8
        // keeps its bytes.
        fs::path target = destination / entry.path().filename();
        if (fs::is_regular_file(status)) {
            fs::copy_file(entry.path(), target, fs::copy_options::overwrite_existing, ec);
            if (ec) return fail(system_error(ec));
            ++copied;
        } else if (fs::is_directory(status)) {
            copied += TRY(copy_tree_skipping_login_data(entry.path(), target, result));
        }
    }
    return copied;
}

// Takes the link texts of "modlist.html" as names. A file that is missing, too large or not valid
// UTF-8 leaves `text` empty, so the numbered names at the end are used, `count` of them.
std::vector<std::string> curseforge_mod_names(const fs::path& pack_root, std::uint64_t count) {
    std::string text;
    {
        std::error_code ec;
        auto size = fs::file_size(pack_root / "modlist.html", ec);
        if (!ec && size <= modlist_html_limit) {
            auto bytes = read_file(pack_root / "modlist.html");
            if (bytes && is_valid_utf8(*bytes)) text = std::move(*bytes);
        }
    }
    std::vector<std::string> names;
    std::size_t at = text.find("<a ");
    while (at != std::string::npos) {
        // Each piece runs from behind one link's opening to the next link. With `at` 10 and `next`
        // 50 it starts at 13 and is 37 long; the last piece runs to the end of the text. A link
        // that is not closed within its piece gives no name.
        std::size_t next = text.find("<a ", at + 3);
        std::string_view piece =
            std::string_view(text).substr(at + 3, next == std::string::npos ? next : next - at - 3);
        at = next;
        std::size_t open = piece.find('>');
        if (open == std::string_view::npos) continue;
        std::string_view after = piece.substr(open + 1);
        std::size_t close = after.find("</a>");
        if (close == std::string_view::npos) continue;
        std::string_view name = trim_unicode(after.substr(0, close));
        if (!name.empty()) names.emplace_back(name);
    }
    if (names.empty())
        for (std::uint64_t i = 1; i <= count; ++i) names.push_back("CurseForge mod " + std::to_string(i));
    return names;
}

// Fills a record in memory only; saving it is left to the caller. Every new instance starts
// windowed, with the client on and `app_cds` off.
InstanceMeta new_instance_meta(std::string id, std::string_view name, const InstanceSpec& spec, std::string preset,
                               std::uint32_t memory_mb, std::optional<fs::path> java_override,
                               std::uint64_t created_ms) {
    InstanceMeta meta;
    meta.id = std::move(id);
    meta.name = std::string(trim_unicode(name));
    meta.minecraft = spec.minecraft;
    meta.fabric_loader = spec.fabric_loader;
    meta.preset = std::move(preset);
    meta.created_ms = created_ms;
    meta.memory_mb = memory_mb;
    meta.app_cds = false;
    meta.corvanel_client = true;
    meta.java_override = std::move(java_override);
    meta.window_mode = "windowed";
    return meta;
}

}  // namespace corvanel
