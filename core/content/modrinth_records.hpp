// Modrinth's replies as the launcher reads them: a project's builds with their
// files and dependencies, projects, and search pages. Every reply is read
// strictly through these tables; unlisted keys are skipped. The launcher never
// writes these records back in this form, except the search page it forwards.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/instances/content.hpp"
#include "core/support/digest.hpp"
#include "core/support/paths.hpp"
#include "core/support/record.hpp"

namespace corvanel {

struct VersionFile {
    std::string url;
    std::string filename;
    bool primary = false;
    std::uint64_t size = 0;
    std::map<std::string, std::string> hashes;  // algorithm → hex digest
    friend bool operator==(const VersionFile&, const VersionFile&) = default;
};

struct Dependency {
    std::optional<std::string> version_id;
    std::optional<std::string> project_id;
    std::string dependency_type;  // only "required" is followed
    friend bool operator==(const Dependency&, const Dependency&) = default;
};

struct Version {
    std::string id;
    std::string project_id;
    std::string version_number;
    std::string version_type;  // "release", "beta", "alpha" as the service names them
    std::vector<VersionFile> files;
    std::vector<Dependency> dependencies;
    std::vector<std::string> game_versions;
    std::vector<std::string> loaders;
    friend bool operator==(const Version&, const Version&) = default;
};

struct Project {
    std::string id;
    std::string slug;
    std::string title;
    std::string description;
    std::optional<std::string> icon_url;
    std::string project_type;
    friend bool operator==(const Project&, const Project&) = default;
};

struct SearchHit {
    std::string project_id;
    std::string slug;
    std::string title;
    std::string description;
    std::optional<std::string> icon_url;
    std::uint64_t downloads = 0;
    std::string author;
    std::vector<std::string> categories;
    std::string project_type;
    std::string date_modified;  // the service's own notation, kept as text
    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

struct SearchResult {
    std::vector<SearchHit> hits;
    std::uint32_t offset = 0;
    std::uint32_t limit = 0;
    std::uint32_t total_hits = 0;
    friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

// SHA-1 as the service writes it → the version holding that file.
using VersionsByHash = std::map<std::string, Version>;

// The reply shapes, each read whole from the body.
Result<Version> read_version(std::string_view body);
Result<std::vector<Version>> read_versions(std::string_view body);
Result<VersionsByHash> read_versions_by_hash(std::string_view body);
Result<std::vector<Project>> read_projects(std::string_view body);
Result<SearchResult> read_search_result(std::string_view body);

// The first file marked primary, else the first file; none without files.
const VersionFile* main_file(const Version& version);

// The digest under "sha1" or "sha512", when the reply gave one.
std::optional<std::string> file_digest(const VersionFile& file, std::string_view algorithm);

// What a download of the file is checked against: SHA-512, else SHA-1 (an
// empty digest counts as none). A file with neither is never taken unchecked:
// the error "{filename} has no hash".
Result<ExpectedHash> checked_file_hash(const VersionFile& file);

// One row of a project's version list; each value is the reply's string
// member of that name, else empty.
struct ProjectVersionRow {
    std::string id;
    std::string version_number;
    std::string version_type;
    std::string date_published;
    friend bool operator==(const ProjectVersionRow&, const ProjectVersionRow&) = default;
};

// One row per element of the reply's array, in its order; nothing dropped.
std::vector<ProjectVersionRow> project_version_rows(const JsonNode& array);

// A content kind argument: "mod", "resourcepack" or "shader", or the object
// form {"shader": null}.
Result<ContentKind> read_content_kind(const Json& value);

template <>
inline constexpr auto fields<VersionFile> = record_fields("VersionFile", field("url", &VersionFile::url, required),
                                                          field("filename", &VersionFile::filename, required),
                                                          field("primary", &VersionFile::primary, required),
                                                          field("size", &VersionFile::size, required),
                                                          field("hashes", &VersionFile::hashes, required));

template <>
inline constexpr auto fields<Dependency> = record_fields("Dependency", field("version_id", &Dependency::version_id),
                                                         field("project_id", &Dependency::project_id),
                                                         field("dependency_type", &Dependency::dependency_type,
                                                               required));

template <>
inline constexpr auto fields<Version> = record_fields("Version", field("id", &Version::id, required),
                                                      field("project_id", &Version::project_id, required),
                                                      field("version_number", &Version::version_number, required),
                                                      field("version_type", &Version::version_type, required),
                                                      field("files", &Version::files, required),
                                                      field("dependencies", &Version::dependencies),
                                                      field("game_versions", &Version::game_versions),
                                                      field("loaders", &Version::loaders));

template <>
inline constexpr auto fields<Project> = record_fields("Project", field("id", &Project::id, required),
                                                      field("slug", &Project::slug, required),
                                                      field("title", &Project::title, required),
                                                      field("description", &Project::description),
                                                      field("icon_url", &Project::icon_url),
                                                      field("project_type", &Project::project_type, required));

template <>
inline constexpr auto fields<SearchHit> = record_fields(
    "SearchHit", field("project_id", &SearchHit::project_id, required), field("slug", &SearchHit::slug, required),
    field("title", &SearchHit::title, required), field("description", &SearchHit::description),
    field("icon_url", &SearchHit::icon_url), field("downloads", &SearchHit::downloads),
    field("author", &SearchHit::author), field("categories", &SearchHit::categories),
    field("project_type", &SearchHit::project_type, required), field("date_modified", &SearchHit::date_modified));

template <>
inline constexpr auto fields<SearchResult> = record_fields("SearchResult", field("hits", &SearchResult::hits, required),
                                                           field("offset", &SearchResult::offset, required),
                                                           field("limit", &SearchResult::limit, required),
                                                           field("total_hits", &SearchResult::total_hits, required));

template <>
inline constexpr auto fields<ProjectVersionRow> =
    record_fields("ProjectVersionRow", field("id", &ProjectVersionRow::id, required),
                  field("version_number", &ProjectVersionRow::version_number, required),
                  field("version_type", &ProjectVersionRow::version_type, required),
                  field("date_published", &ProjectVersionRow::date_published, required));

}  // namespace corvanel
