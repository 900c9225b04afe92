/*
 * Packs one instance into a zip archive in the layout of the chosen format. A coroutine drives the
 * work: it opens the archive, takes the chosen content folders in turn, then adds the remaining
 * parts and the format's own description and closes the file. Disk and zip work runs as jobs on
 * the blocking pool, each awaited before the next begins, so they share one state object without a
 * lock. For "mrpack", files that the Modrinth lookup recognises become download links in the index
 * and the others are stored as bytes.
 */
#include "core/packs/export.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <optional>
#include <utility>

#include <nlohmann/json.hpp>

#include "core/support/digest.hpp"
#include "core/support/files.hpp"
#include "core/support/text.hpp"

namespace corvanel {

namespace {

using nlohmann::json;  // std::map objects: keys come out in byte order

constexpr std::array<std::string_view, 3> content_folders{"mods", "resourcepacks", "shaderpacks"};

// Any name but the first two falls through to the shader switch, so a new entry in content_folders
// needs its own branch here.
bool content_switch(const ExportOptions& options, std::string_view folder) {
    if (folder == "mods") return options.mods;
    if (folder == "resourcepacks") return options.resourcepacks;
    return options.shaderpacks;
}

// One export from start to end; lives on the coroutine's frame, so the jobs
// on the blocking pool reach it by reference.
struct Export {
    fs::path dir;
    InstanceMeta meta;
    ExportOptions options;
    fs::path output;
    fs::path data_dir;
    bool mrpack = false;
    // Folder inside the archive that holds the game files, without a trailing slash. Empty puts
    // them at the archive's root.
    std::string prefix;
    // Before the writer, so its record outlives the temporary file.
    TempJournalEntry journal;
    // Set by start and reset after finish; the steps in between dereference it without a check.
    std::optional<ZipWriter> writer;
    ExportResult result;
    // Grows folder by folder in store_content and is written out by write_documents. Stays empty
    // unless the format is "mrpack".
    json index_files = json::array();
};

struct ContentFile {
    FolderFile file;
    std::string sha1;  // "mrpack" only
};

// With the prefix "overrides", "mods/a.jar" becomes "overrides/mods/a.jar"; with an empty prefix
// it stays as it is.
std::string entry_for(const Export& export_, const std::string& relative) {
    return export_.prefix.empty() ? relative : export_.prefix + "/" + relative;
}

Status start(Export& export_) {
    // The archive grows beside a file the player chose, where no start-up
    // sweep looks: recorded first, it is found after a kill.
    export_.journal = TempJournalEntry(export_.data_dir, export_.output);
    export_.writer = TRY(ZipWriter::create(export_.output));
    export_.result.path = export_.output.string();
    const std::string& format = export_.options.format;
    export_.mrpack = format == "mrpack";
    if (format == "mrpack" || format == "curseforge") {
        export_.prefix = "overrides";
    } else if (format == "multimc") {
        // A pack named "My Pack" gives "My Pack/.minecraft". write_documents puts its files one
        // level up in "My Pack", so both places must build the folder from pack_folder_name.
        export_.prefix = pack_folder_name(export_.meta.name) + "/.minecraft";
    }
    return {};
}

Result<std::vector<ContentFile>> list_content(const Export& export_, std::string_view folder) {
    std::vector<ContentFile> files;
    for (auto& file : export_content_list(list_folder_files(export_.dir / folder), folder)) {
        std::string sha1;
        // The SHA-1 is what the lookup is asked for, so it is needed before any file is stored.
        // Other formats do no lookup and skip the hashing. A file that cannot be hashed ends the
        // export.
        if (export_.mrpack) sha1 = TRY(file_digest_hex(HashKind::sha1, file.path));
        files.push_back({std::move(file), std::move(sha1)});
    }
    return files;
}

// The first file of the version with the local file's SHA-1, primary or not.
const VersionFile* matching_file(const VersionsByHash& known, const std::string& sha1) {
    // The hash leads to a version, which may hold several files, so the right one still has to be
    // picked by its own digest. The result points into `known` and is valid only while that map is
    // left unchanged.
    auto found = known.find(sha1);
    if (found == known.end()) return nullptr;
    for (const VersionFile& file : found->second.files) {
        auto digest = file_digest(file, "sha1");
        // Only the remote digest is lowered here; the comparison relies on `sha1` being lowercase
        // hex already.
        if (digest && to_lower_ascii(*digest) == sha1) return &file;
    }
    // Null also covers a version that lists no file with this hash; the caller then stores the
    // local file.
    return nullptr;
}

Result<json> pack_file_object(const ContentFile& content, const std::string& relative, std::string_view folder,
                              const VersionFile& remote) {
    auto sha512 = file_digest(remote, "sha512");
    std::string local_sha512;
    if (sha512 && !sha512->empty()) {
        local_sha512 = to_lower_ascii(*sha512);
    } else {
        // The SHA-1 matched, so the bytes are the same: peers check either hash
        // and an empty one would fail them.
        local_sha512 = TRY(file_digest_hex(HashKind::sha512, content.file.path));
    }
    json object;
    object["downloads"] = json::array({remote.url});
    // The client needs each linked file. A server may take the mods, but has no use for resource
    // packs or shaders.
    object["env"] = {{"client", "required"}, {"server", folder == "mods" ? "optional" : "unsupported"}};
    object["fileSize"] = remote.size;
    object["hashes"] = {{"sha1", content.sha1}, {"sha512", local_sha512}};
    object["path"] = relative;
    return object;
}

Status store_content(Export& export_, std::string_view folder, const std::vector<ContentFile>& files,
                     const VersionsByHash& known) {
    for (const ContentFile& content : files) {
        std::string relative = std::string(folder) + "/" + content.file.name;
        if (export_.mrpack) {
            if (const VersionFile* remote = matching_file(known, content.sha1)) {
                export_.index_files.push_back(TRY(pack_file_object(content, relative, folder, *remote)));
                ++export_.result.linked;
                // A linked file is only named in the index, so its bytes must not go into the
                // archive as well.
                continue;
            }
            // Names the mods that had to be stored because no download was found. Resource packs
            // and shaders are stored without such a note.
            if (folder == "mods") export_.result.bundled_mods.push_back(content.file.name);
        }
        TRY(zip_add_file(*export_.writer, content.file.path, entry_for(export_, relative), export_.result));
    }
    return {};
}

// A missing file, or one whose type cannot be read, counts as success. A failure while adding a
// file that is there does end the export.
Status add_if_file(Export& export_, const std::string& name) {
    std::error_code ec;
    fs::path source = export_.dir / name;
    if (!fs::is_regular_file(source, ec)) return {};
    return zip_add_file(*export_.writer, source, entry_for(export_, name), export_.result);
}

// The config's name line is one of three: a line break in the name would
// start a line of its own.
std::string one_line(std::string text) {
    // Each break is replaced by one space, so the length stays the same and "\r\n" turns into two
    // spaces.
    for (char& c : text) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return text;
}

// Has to run after the last store_content, because the "mrpack" index is written from index_files
// as it stands at this moment.
Status write_documents(Export& export_) {
    const InstanceMeta& meta = export_.meta;
    const std::string& format = export_.options.format;
    std::string version = pack_version(export_.options.version);
    ZipWriter& writer = *export_.writer;
    if (format == "multimc") {
        std::string folder = pack_folder_name(meta.name);
        json components = json::array();
        components.push_back({{"important", true}, {"uid", "net.minecraft"}, {"version", meta.minecraft}});
        // "1.21.4" gets this component; a version without the "1." start goes without it.
        if (starts_with(meta.minecraft, "1.")) {
            components.push_back({{"uid", "net.fabricmc.intermediary"}, {"version", meta.minecraft}});
        }
        components.push_back({{"uid", "net.fabricmc.fabric-loader"}, {"version", meta.fabric_loader}});
        TRY(write_json_entry(writer, folder + "/mmc-pack.json", {{"components", components}, {"formatVersion", 1}}));
        std::string config = "InstanceType=OneSix\nname=" + one_line(meta.name) +
                             "\nMaxMemAlloc=" + std::to_string(meta.memory_mb) + "\n";
        TRY(zip_add_bytes(writer, folder + "/instance.cfg", std::move(config)));
    } else if (format == "curseforge") {
        // Loader version "0.16.9" gives the id "fabric-0.16.9".
        json loader = {{"id", "fabric-" + meta.fabric_loader}, {"primary", true}};
        // The file list is empty because the mods travel as bytes inside the archive. The
        // "overrides" value tells the reader where they are and must equal the prefix that start
        // sets.
        TRY(write_json_entry(writer, "manifest.json",
                             {{"author", ""},
                              {"files", json::array()},
                              {"manifestType", "minecraftModpack"},
                              {"manifestVersion", 1},
                              {"minecraft", {{"modLoaders", json::array({loader})}, {"version", meta.minecraft}}},
                              {"name", meta.name},
                              {"overrides", "overrides"},
                              {"version", version}}));
    } else if (format == "corvanel") {
        // Without a preset the key is still written, with null as its value.
        json preset = meta.graphics_preset ? json(*meta.graphics_preset) : json(nullptr);
        TRY(write_json_entry(writer, "corvanel-pack.json",
                             {{"corvanel_client", meta.corvanel_client},
                              {"fabric_loader", meta.fabric_loader},
                              {"format", 1},
                              {"graphics_preset", preset},
                              {"memory_mb", meta.memory_mb},
                              {"minecraft", meta.minecraft},
                              {"name", meta.name},
                              {"version", version},
                              {"window_mode", meta.window_mode}}));
    } else if (format == "mrpack") {
        // The "files" list holds only the linked files; the stored ones lie under "overrides".
        TRY(write_json_entry(writer, "modrinth.index.json",
                             {{"dependencies", {{"fabric-loader", meta.fabric_loader}, {"minecraft", meta.minecraft}}},
                              {"files", export_.index_files},
                              {"formatVersion", 1},
                              {"game", "minecraft"},
                              {"name", meta.name},
                              {"summary", export_.options.summary},
                              {"versionId", version}}));
    }
    return {};
}

Status add_rest_and_finish(Export& export_) {
    ZipWriter& writer = *export_.writer;
    const ExportOptions& options = export_.options;
    // Mod settings are the one place where sign-in files are known to hide.
    if (options.config)
        TRY(zip_add_tree(writer, export_.dir / "config", entry_for(export_, "config"), true, export_.result));
    if (options.options) TRY(add_if_file(export_, "options.txt"));
    if (options.servers) TRY(add_if_file(export_, "servers.dat"));
    for (const std::string& world : options.worlds) {
        // A name that fails the test is dropped without an error and the other worlds are still
        // added.
        if (!is_exportable_world(world)) continue;
        TRY(zip_add_tree(writer, export_.dir / "saves" / world, entry_for(export_, "saves/" + world), false,
                         export_.result));
    }
    if (options.screenshots) {
        TRY(zip_add_tree(writer, export_.dir / "screenshots", entry_for(export_, "screenshots"), false,
                         export_.result));
    }
    TRY(write_documents(export_));
    // The order matters: the archive is completed, the writer let go, and only then the journal
    // record. Clearing the record first would leave a half-written file unrecorded if the program
    // stopped in between.
    TRY(writer.finish());
    export_.writer.reset();
    export_.journal = {};
    std::error_code ec;
    // Read after finish, when the file has its full length. If the size cannot be read, the export
    // still succeeds and reports 0 bytes.
    auto size = fs::file_size(export_.output, ec);
    export_.result.bytes = ec ? 0 : size;
    return {};
}

}  // namespace

// list_content filters through this before hashing, so what is dropped here is neither looked up
// nor stored. ".disabled" counts in each folder, the two Corvanel names only in "mods":
// "corvanel-client-1.jar" is removed there but would stay in "resourcepacks".
std::vector<FolderFile> export_content_list(std::vector<FolderFile> files, std::string_view folder) {
    std::erase_if(files, [folder](const FolderFile& file) {
        if (ends_with(file.name, ".disabled")) return true;
        return folder == "mods" && (starts_with(file.name, "corvanel-client-") || file.name == "corvanel-bench.jar");
    });
    return files;
}

// Goes through the name by code point and keeps letters, numbers, spaces, "-" and "_", so no path
// separator or dot survives. "My/Pack: 2.0" becomes "MyPack 20".
std::string pack_folder_name(std::string_view name) {
    // Done first because U8_NEXT yields a negative value for a broken sequence instead of a
    // character.
    std::string valid = to_valid_utf8(name);
    std::string kept;
    std::int32_t at = 0;
    auto length = static_cast<std::int32_t>(valid.size());
    while (at < length) {
        std::int32_t start = at;
        UChar32 c = 0;
        // Moves `at` past the whole character, so `start` to `at` is its byte range. An "é" at
        // offset 0 spans 0 to 2 and both bytes are kept or dropped together.
        U8_NEXT(valid.data(), at, length, c);
        std::int8_t type = u_charType(c);
        bool keep = c == ' ' || c == '-' || c == '_' || u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                    type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
        if (keep) kept.append(valid, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
    }
    auto first = kept.find_first_not_of(' ');
    // Nothing but spaces is left of names such as "" or "..", and the pack still needs a folder.
    if (first == std::string::npos) return "instance";
    // Cuts the outer spaces only: for "  A B " the first kept index is 2 and the last 4, which
    // gives the 3 bytes "A B".
    return kept.substr(first, kept.find_last_not_of(' ') - first + 1);
}

// Surrounding white space is removed, and a blank version becomes "1.0.0" so that the documents do
// not carry an empty one.
std::string pack_version(std::string_view version) {
    std::string valid = to_valid_utf8(version);
    std::string_view trimmed = trim_unicode(valid);
    return trimmed.empty() ? "1.0.0" : std::string(trimmed);
}

// Accepts a single folder name: "New World" passes, while "../mods" is refused for its slash.
bool is_exportable_world(std::string_view name) {
    // "" and "." would name "saves" itself.
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\:") == std::string_view::npos;
}

// The arguments are taken by value because the coroutine suspends, and references to the caller's
// objects could dangle by the time it resumes.
Async<Result<ExportResult>> export_instance(fs::path instance_dir, InstanceMeta meta, ExportOptions options,
                                            fs::path output, ModrinthClient modrinth, fs::path data_dir) {
    asio::thread_pool& pool = modrinth.http->blocking_pool();
    Export export_;
    export_.dir = std::move(instance_dir);
    export_.meta = std::move(meta);
    export_.options = std::move(options);
    export_.output = std::move(output);
    export_.data_dir = std::move(data_dir);
    CO_CHECK_AWAIT(offload(pool, [&export_] { return start(export_); }));
    // One folder at a time, since each job appends to the same archive and index.
    for (std::string_view folder : content_folders) {
        if (!content_switch(export_.options, folder)) continue;
        CO_TRY_AWAIT(auto files, offload(pool, [&export_, folder] { return list_content(export_, folder); }));
        VersionsByHash known;
        if (export_.mrpack && !files.empty()) {
            std::vector<std::string> hashes;
            // Copied, not moved: store_content still needs each file's hash to match it against
            // the answer.
            for (const auto& file : files) hashes.push_back(file.sha1);
            // A service that cannot answer only means every file is stored.
            auto lookup = versions_by_hashes(modrinth, std::move(hashes));
            auto found = co_await std::move(lookup);
            if (found) known = std::move(*found);
        }
        // The job borrows `files` and `known` from this round of the loop; awaiting it here keeps
        // both alive until it is done.
        CO_CHECK_AWAIT(
            offload(pool, [&export_, &files, &known, folder] { return store_content(export_, folder, files, known); }));
    }
    CO_CHECK_AWAIT(offload(pool, [&export_] { return add_rest_and_finish(export_); }));
    co_return export_.result;
}

}  // namespace corvanel
