/*
 * Turns files on disk and generated text into zip entries that share one set of options.
 * zip_add_tree walks a folder and hands each regular file to zip_add_file, while write_json_entry
 * turns a JSON value into text for zip_add_bytes. Both routes pass the name through
 * export_entry_name before the writer sees it. They differ on a refused name: a file on disk is
 * passed over, generated content fails the call. Only files from disk count in `bundled`.
 */
#include "core/packs/export_archive.hpp"

#include <system_error>

#include "core/packs/login_data.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

constexpr ZipEntryOptions export_entry{.unix_mode = 0644u, .utf8_name = true};

}  // namespace

// "mods\a.jar" becomes "mods/a.jar". An empty name, "/a", "a/" and "a//b" are all refused, because
// each leaves an empty part between or beside the slashes.
std::optional<std::string> export_entry_name(std::string_view name) {
    std::string out(name);
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    std::string_view rest = out;
    for (;;) {
        auto slash = rest.find('/');
        std::string_view part = rest.substr(0, slash);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return out;
}

// The checks run before the writer is touched, so a missing, special or oversized source adds no
// entry. `bundled` rises only once the writer has accepted the file.
Status zip_add_file(ZipWriter& writer, const fs::path& source, std::string_view entry_name, ExportResult& result) {
    auto name = export_entry_name(entry_name);
    if (!name) return {};
    std::error_code ec;
    auto status = fs::status(source, ec);
    if (ec) return fail(io_error("read", source, ec));
    if (!fs::is_regular_file(status)) {
        auto why = fs::is_directory(status) ? std::errc::is_a_directory : std::errc::invalid_argument;
        return fail(io_error("read", source, std::make_error_code(why)));
    }
    std::uint64_t size = fs::file_size(source, ec);
    if (ec) return fail(io_error("read", source, ec));
    // libzip would switch to the 64-bit extension on its own, which not every
    // launcher reads.
    if (size >= zip_entry_size_limit) {
        return fail(Error("the file is 4 GiB or larger, more than a pack archive can hold")
                        .add_context("read " + source.string()));
    }
    TRY(writer.add_file(*name, source, size, export_entry));
    ++result.bundled;
    return {};
}

Status zip_add_tree(ZipWriter& writer, const fs::path& folder, const std::string& prefix, bool skip_login_data,
                    ExportResult& result) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return {};
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const fs::directory_entry& entry = *it;
        std::string name = to_valid_utf8(entry.path().filename().string());
        if (skip_login_data && is_login_data(name)) continue;
        std::string entry_name = prefix + "/" + name;
        std::error_code status_error;
        // The link itself is examined, not its target, so a link is neither a folder nor a regular
        // file here. A link back to a parent folder therefore cannot make the recursion endless.
        auto status = entry.symlink_status(status_error);
        if (status_error) return fail(io_error("read", entry.path(), status_error));
        if (fs::is_directory(status)) {
            TRY(zip_add_tree(writer, entry.path(), entry_name, skip_login_data, result));
        } else if (fs::is_regular_file(status)) {
            TRY(zip_add_file(writer, entry.path(), entry_name, result));
        }
    }
    return {};
}

std::vector<FolderFile> list_folder_files(const fs::path& folder) {
    std::vector<FolderFile> files;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return files;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::error_code status_error;
        auto status = it->symlink_status(status_error);
        if (status_error || !fs::is_regular_file(status)) continue;
        files.push_back({it->path(), to_valid_utf8(it->path().filename().string())});
    }
    return files;
}

// These names come from the exporting code rather than from a folder listing, so a refused one is
// an error and not a silent gap in the archive.
Status zip_add_bytes(ZipWriter& writer, std::string_view entry_name, std::string bytes) {
    auto name = export_entry_name(entry_name);
    if (!name) return fail("bad entry name " + std::string(entry_name));
    return writer.add_bytes(*name, std::move(bytes), export_entry);
}

Status write_json_entry(ZipWriter& writer, std::string_view entry_name, const nlohmann::json& value) {
    std::string text;
    try {
        // With `replace`, invalid UTF-8 in a string becomes the replacement character; the default
        // handler would throw and end the export.
        text = value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
    return zip_add_bytes(writer, entry_name, std::move(text));
}

}  // namespace corvanel
