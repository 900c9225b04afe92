// Exporting an instance as one archive in one of five formats: the launcher's
// own pack, a Modrinth pack (known content as download links), a CurseForge
// pack, a MultiMC/Prism instance, or the plain game folder. The instance is
// only read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/modrinth_requests.hpp"
#include "core/instances/instance.hpp"
#include "core/packs/export_archive.hpp"
#include "core/support/async.hpp"
#include "core/support/record.hpp"

namespace corvanel {

namespace fs = std::filesystem;

struct ExportOptions {
    std::string format;  // "corvanel", "mrpack", "curseforge", "multimc"; anything else is "zip"
    bool mods = false;
    bool resourcepacks = false;
    bool shaderpacks = false;
    bool config = false;
    bool options = false;
    bool servers = false;
    std::vector<std::string> worlds;  // folder names inside "saves"
    bool screenshots = false;
    std::string version;  // trimmed; "1.0.0" when empty
    std::string summary;  // Modrinth packs only, as given
    friend bool operator==(const ExportOptions&, const ExportOptions&) = default;
};

template <>
inline constexpr auto fields<ExportOptions> = record_fields(
    "ExportOptions", field("format", &ExportOptions::format, required), field("mods", &ExportOptions::mods, required),
    field("resourcepacks", &ExportOptions::resourcepacks, required),
    field("shaderpacks", &ExportOptions::shaderpacks, required), field("config", &ExportOptions::config, required),
    field("options", &ExportOptions::options, required), field("servers", &ExportOptions::servers, required),
    field("worlds", &ExportOptions::worlds), field("screenshots", &ExportOptions::screenshots, required),
    field("version", &ExportOptions::version), field("summary", &ExportOptions::summary));

// Keys in byte order, the order the interface's reply text shows them in.
template <>
inline constexpr auto fields<ExportResult> = record_fields("ExportResult",
                                                           field("bundled", &ExportResult::bundled, required),
                                                           field("bundled_mods", &ExportResult::bundled_mods, required),
                                                           field("bytes", &ExportResult::bytes, required),
                                                           field("linked", &ExportResult::linked, required),
                                                           field("path", &ExportResult::path, required));

// The entries of one content folder that go into an export, in their order:
// no ".disabled" file, and in "mods" not the launcher's own client and
// benchmark jars. Case-sensitive.
std::vector<FolderFile> export_content_list(std::vector<FolderFile> files, std::string_view folder);

// The MultiMC top folder: the name's letters, digits, spaces, "-" and "_",
// trimmed of spaces; "instance" when nothing is left.
std::string pack_folder_name(std::string_view name);

// The version text trimmed of White_Space; "1.0.0" when nothing is left.
std::string pack_version(std::string_view version);

// Whether a world name names a folder directly inside "saves".
bool is_exportable_world(std::string_view name);

// Writes the archive to `output` (replaced only when complete). File work runs
// on the HTTP client's blocking pool; the Modrinth lookups ("mrpack" only, one
// per content folder) are awaited and a failed one stores that folder's files.
// While the archive's temporary file exists, the journal in `data_dir` names
// it (TempJournalEntry).
Async<Result<ExportResult>> export_instance(fs::path instance_dir, InstanceMeta meta, ExportOptions options,
                                            fs::path output, ModrinthClient modrinth, fs::path data_dir);

}  // namespace corvanel
