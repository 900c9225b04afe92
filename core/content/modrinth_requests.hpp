// Requests to the Modrinth API that installs, identification and updates share:
// a project's build for a game version, the walk over required dependencies,
// versions by file hash and projects by id. Each is awaited on a worker and
// holds no thread while the service answers; none retries, pages or caches.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/modrinth_records.hpp"
#include "core/net/endpoints.hpp"
#include "core/net/http.hpp"
#include "core/net/url.hpp"
#include "core/support/async.hpp"

namespace corvanel {

// The HTTP client and the API base ("…/v2", no trailing slash). Taken by value:
// every request holds its own reference to the client.
struct ModrinthClient {
    HttpClientPtr http;
    std::string api;
};

ModrinthClient modrinth_client(HttpClientPtr http, const Endpoints& endpoints);

// ["fabric"], ["minecraft"] or ["iris"].
std::string_view loaders_value(ContentKind kind);

// ["<minecraft>"], the version inserted as it is (the form encoding makes any
// quote in it harmless).
std::string game_versions_value(std::string_view minecraft);

// "version:<id>" names one version; any other text a project id or slug.
inline constexpr std::string_view version_reference_prefix = "version:";

// The project's build for the game version: its first "release" in the
// service's order, else its first. "<project> has no build for Minecraft <v>"
// (kind `not_found`) when there is none.
Async<Result<Version>> pick_project_version(ModrinthClient modrinth, std::string project, std::string minecraft,
                                            ContentKind kind);

// The versions to install for the references, breadth first: each reference,
// then the required dependencies level by level, at most one version per
// project and none of a project in `present`. The first failure ends the walk.
Async<Result<std::vector<Version>>> resolve_project_with_dependencies(ModrinthClient modrinth,
                                                                      std::vector<std::string> references,
                                                                      std::string minecraft, ContentKind kind,
                                                                      std::set<std::string> present);

// The versions holding files with these SHA-1 digests; unknown ones are absent.
// No request for an empty list.
Async<Result<VersionsByHash>> versions_by_hashes(ModrinthClient modrinth, std::vector<std::string> hashes);

// The projects with these ids, in the reply's order. No request for an empty list.
Async<Result<std::vector<Project>>> projects_by_ids(ModrinthClient modrinth, std::vector<std::string> ids);

// A file address from a reply is fetched only over https.
Status check_download_url(std::string_view url);

// ---- shared by the Modrinth request modules ---------------------------------

// Sends the request; the body of any status below 400. A request that cannot be
// made fails with `transport_context` over the client's error, a status of 400
// to 599 with `status_context` over the status text (an empty context adds no link).
Async<Result<std::string>> modrinth_send(ModrinthClient modrinth, HttpRequest request, std::string transport_context,
                                         std::string status_context);

// POSTs `body` as JSON to `path` below the API ("/version_files") and reads
// the reply as versions by file hash.
Async<Result<VersionsByHash>> post_for_versions_by_hash(ModrinthClient modrinth, std::string path, Json body);

// The client's decode error over the reader's.
Error decode_error(Error reader);

}  // namespace corvanel
