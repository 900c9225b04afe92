// Filling export archives (core/archive/zip_writer): every entry gets the same
// options (Deflate level 6, the 1980-01-01 00:00 time stamp, Unix mode 0644,
// no encryption, no Zip64), so every format is made of the same kind of entries
// and two exports of the same files are the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/archive/zip_writer.hpp"
#include "core/support/error.hpp"

namespace corvanel {

namespace fs = std::filesystem;

// What one export produced. Written with the keys in byte order.
struct ExportResult {
    std::string path;
    std::uint64_t bytes = 0;
    std::uint64_t linked = 0;
    std::uint64_t bundled = 0;
    std::vector<std::string> bundled_mods;
    friend bool operator==(const ExportResult&, const ExportResult&) = default;
};

// The entry name with every "\" turned into "/"; nothing when a component is
// empty, "." or "..", since a shared archive never carries such names.
std::optional<std::string> export_entry_name(std::string_view name);

// Adds `source` (links followed) as the entry `entry_name` and counts it in
// `bundled`. A name that `export_entry_name` refuses is passed over. A file
// that cannot be read fails with "read <source>"; one of 4 GiB or more fails
// before it is added.
Status zip_add_file(ZipWriter& writer, const fs::path& source, std::string_view entry_name, ExportResult& result);

// Adds the regular files below `folder`, depth first in directory order, each
// under prefix + "/" + its relative path. Links and special files are passed
// over; so are names that hold login data, folders whole, when
// `skip_login_data`. A folder that cannot be listed adds nothing.
Status zip_add_tree(ZipWriter& writer, const fs::path& folder, const std::string& prefix, bool skip_login_data,
                    ExportResult& result);

// One regular file directly inside a folder; `name` is its file name as UTF-8
// (invalid bytes replaced).
struct FolderFile {
    fs::path path;
    std::string name;
};

// The regular files directly inside `folder` (no folders, no links), in
// directory order; a folder that cannot be listed has none.
std::vector<FolderFile> list_folder_files(const fs::path& folder);

// Adds `bytes` as one entry with the export's entry options.
Status zip_add_bytes(ZipWriter& writer, std::string_view entry_name, std::string bytes);

// Adds `value` as pretty JSON: keys in byte order, two-space indentation, no
// final newline.
Status write_json_entry(ZipWriter& writer, std::string_view entry_name, const nlohmann::json& value);

}  // namespace corvanel
