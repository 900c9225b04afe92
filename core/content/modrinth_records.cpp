/*
 * Turns reply bodies into typed records and answers questions about a version's files. The strict
 * readers only name the wanted type; the field tables in the header decide which keys are
 * required. The version rows take a lenient path instead, working on a parsed node and replacing
 * whatever is missing with empty text.
 */
#include "core/content/modrinth_records.hpp"

namespace corvanel {

Result<Version> read_version(std::string_view body) { return read_json_text<Version>(body); }

Result<std::vector<Version>> read_versions(std::string_view body) { return read_json_text<std::vector<Version>>(body); }

Result<VersionsByHash> read_versions_by_hash(std::string_view body) { return read_json_text<VersionsByHash>(body); }

Result<std::vector<Project>> read_projects(std::string_view body) { return read_json_text<std::vector<Project>>(body); }

Result<SearchResult> read_search_result(std::string_view body) { return read_json_text<SearchResult>(body); }

// The result points into version.files, so it must not outlive the version or a change to that
// list.
const VersionFile* main_file(const Version& version) {
    for (const auto& file : version.files)
        if (file.primary) return &file;
    return version.files.empty() ? nullptr : &version.files.front();
}

std::optional<std::string> file_digest(const VersionFile& file, std::string_view algorithm) {
    auto it = file.hashes.find(std::string(algorithm));
    if (it == file.hashes.end()) return std::nullopt;
    return it->second;
}

Result<ExpectedHash> checked_file_hash(const VersionFile& file) {
    // An empty digest falls through to the next algorithm: sha512 "" with a filled sha1 gives the
    // SHA-1 check.
    if (auto sha512 = file_digest(file, "sha512"); sha512 && !sha512->empty()) return ExpectedHash::sha512(*sha512);
    if (auto sha1 = file_digest(file, "sha1"); sha1 && !sha1->empty()) return ExpectedHash::sha1(*sha1);
    return fail(file.filename + " has no hash");
}

namespace {

std::string string_member(const JsonNode& element, std::string_view key) {
    // An element that is not an object yields empty text for each key, so its row stays and row
    // positions match the array.
    if (element.kind != JsonNode::Kind::object) return {};
    // The last of repeated members wins, as in the record readers' maps.
    std::string out;
    for (const auto& [name, value] : element.members)
        if (name == key) out = value.kind == JsonNode::Kind::string ? value.text : std::string();
    return out;
}

}  // namespace

std::vector<ProjectVersionRow> project_version_rows(const JsonNode& array) {
    std::vector<ProjectVersionRow> rows;
    rows.reserve(array.items.size());
    for (const auto& element : array.items) {
        // The order must match the fields of ProjectVersionRow; all four are strings, so a swap
        // would still compile.
        rows.push_back({string_member(element, "id"), string_member(element, "version_number"),
                        string_member(element, "version_type"), string_member(element, "date_published")});
    }
    return rows;
}

Result<ContentKind> read_content_kind(const Json& value) { return read_json_node<ContentKind>(json_node_from(value)); }

}  // namespace corvanel
