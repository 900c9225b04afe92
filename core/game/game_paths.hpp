// Where game files live under the data folder, and the checks every id, path
// and hash taken from a fetched document passes before it becomes a path, so
// no document can make the launcher write outside its folders.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// "bad <what>: <id>" unless the id is a plain name (core/support/paths).
Status check_plain_id(std::string_view what, std::string_view id);

// A relative path whose components are all plain (no empty, ".", ".." or NUL),
// so it stays below the folder it is joined to; else "bad library path: <path>".
Status check_library_path(std::string_view path);

// 40 hexadecimal digits; else "bad asset hash: <hash>".
Status check_asset_hash(std::string_view hash);

// versions/<id>/<id>.json and .jar; the id must be plain.
fs::path version_json_path(const fs::path& data_dir, std::string_view id);
fs::path version_jar_path(const fs::path& data_dir, std::string_view id);
// libraries/<path>; the path must have passed check_library_path.
fs::path library_file_path(const fs::path& data_dir, std::string_view path);
// assets/indexes/<id>.json; the id must be plain.
fs::path asset_index_path(const fs::path& data_dir, std::string_view id);
// assets/objects/<first two>/<hash>; the hash must have passed check_asset_hash.
fs::path asset_object_path(const fs::path& data_dir, std::string_view hash);

}  // namespace corvanel
