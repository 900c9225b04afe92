/*
 * Checks names taken from documents and joins them to the data folder. The path functions test
 * nothing themselves, so a caller runs the matching check first. Nothing here touches the disk.
 */
#include "core/game/game_paths.hpp"

#include <algorithm>

#include "core/support/paths.hpp"

namespace corvanel {
namespace {

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

Status check_plain_id(std::string_view what, std::string_view id) {
    if (!is_plain_name(id)) return fail("bad " + std::string(what) + ": " + std::string(id));
    return {};
}

Status check_library_path(std::string_view path) {
    auto refuse = [&] { return fail("bad library path: " + std::string(path)); };
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string_view::npos) return refuse();
    std::size_t start = 0;
    // The bound includes the end so that a trailing slash is caught: for "a/" the second pass
    // starts at 2, the size, finds an empty part and refuses. For "a/b" the start moves 0, 2, 4
    // and the loop ends.
    while (start <= path.size()) {
        std::size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) slash = path.size();
        std::string_view part = path.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") return refuse();
        start = slash + 1;
    }
    return {};
}

Status check_asset_hash(std::string_view hash) {
    // Both letter cases pass, and the hash is not changed to one of them.
    if (hash.size() != 40 || !std::all_of(hash.begin(), hash.end(), is_hex_digit))
        return fail("bad asset hash: " + std::string(hash));
    return {};
}

fs::path version_json_path(const fs::path& data_dir, std::string_view id) {
    return data_dir / "versions" / std::string(id) / (std::string(id) + ".json");
}

fs::path version_jar_path(const fs::path& data_dir, std::string_view id) {
    return data_dir / "versions" / std::string(id) / (std::string(id) + ".jar");
}

fs::path library_file_path(const fs::path& data_dir, std::string_view path) {
    return data_dir / "libraries" / std::string(path);
}

fs::path asset_index_path(const fs::path& data_dir, std::string_view id) {
    return data_dir / "assets" / "indexes" / (std::string(id) + ".json");
}

// A hash beginning "ab12" lies in the folder "ab" under its full name.
fs::path asset_object_path(const fs::path& data_dir, std::string_view hash) {
    return data_dir / "assets" / "objects" / std::string(hash.substr(0, 2)) / std::string(hash);
}

}  // namespace corvanel
