/*
 * Asks the Modrinth API for versions and projects, and expands a list of references into the
 * versions to install with their required dependencies. Most requests go through one sender, which
 * caps the reply size and turns transport failures and error statuses into errors; the callers
 * then decode the body. The dependency walk fetches one entry at a time and uses a set of project
 * ids to accept each project once.
 */
#include "core/content/modrinth_requests.hpp"

#include <deque>

#include "core/support/text.hpp"

namespace corvanel {
namespace {

// One entry of the dependency walk: a version id or a project text.
struct Pending {
    bool is_version = false;
    std::string text;
};

// Whatever lacks the version prefix is taken as a project; the prefix itself is cut off, leaving
// the bare version id.
Pending pending_from_reference(const std::string& reference) {
    if (starts_with(reference, version_reference_prefix))
        return {true, reference.substr(version_reference_prefix.size())};
    return {false, reference};
}

Error add_optional_context(Error error, const std::string& context) {
    if (!context.empty()) error.add_context(context);
    return error;
}

// A version entry is fetched as it is named; a project entry is picked for the
// walk's game version and kind.
Async<Result<Version>> fetch_entry(ModrinthClient modrinth, Pending entry, std::string minecraft, ContentKind kind) {
    if (!entry.is_version) {
        auto picking = pick_project_version(modrinth, entry.text, minecraft, kind);
        co_return co_await std::move(picking);
    }
    if (!modrinth.http) co_return fail("the HTTP client is not ready");
    // Encoding the id as one path segment keeps a slash or question mark in it from changing the
    // address.
    std::string address = modrinth.api + "/version/" + encode_path_segment(entry.text);
    auto fetching = fetch_json<Version>(*modrinth.http, address, modrinth_reply_limit);
    co_return co_await std::move(fetching);
}

}  // namespace

ModrinthClient modrinth_client(HttpClientPtr http, const Endpoints& endpoints) {
    return ModrinthClient{std::move(http), endpoints.modrinth_api};
}

// The value is the text of a JSON array, as the "loaders" query parameter is sent.
std::string_view loaders_value(ContentKind kind) {
    switch (kind) {
        case ContentKind::mod:
            return R"(["fabric"])";
        case ContentKind::resourcepack:
            return R"(["minecraft"])";
        case ContentKind::shader:
            return R"(["iris"])";
    }
    // Reached only by a value outside the named kinds, which is treated like a mod.
    return R"(["fabric"])";
}

// Gives a JSON array with one string: 1.20.1 becomes ["1.20.1"].
std::string game_versions_value(std::string_view minecraft) { return "[\"" + std::string(minecraft) + "\"]"; }

Error decode_error(Error reader) {
    reader.add_context("error decoding response body");
    return reader;
}

// At most one context is added to an error: transport_context when no response came,
// status_context when the response carried an error status. An empty context adds nothing.
Async<Result<std::string>> modrinth_send(ModrinthClient modrinth, HttpRequest request, std::string transport_context,
                                         std::string status_context) {
    if (!modrinth.http) co_return fail("the HTTP client is not ready");
    // Replaces any limit the caller had set on the request.
    request.max_body = modrinth_reply_limit;
    auto sending = modrinth.http->request(std::move(request));
    auto response = co_await std::move(sending);
    if (!response) co_return fail(add_optional_context(std::move(response.error()), transport_context));
    // Any status outside 400 to 599 hands its body on, and the caller's decoding decides whether
    // it is usable.
    if (response->status >= 400 && response->status <= 599)
        co_return fail(add_optional_context(http_status_error(*response), status_context));
    co_return std::move(response->body);
}

Async<Result<VersionsByHash>> post_for_versions_by_hash(ModrinthClient modrinth, std::string path, Json body) {
    HttpRequest request;
    request.method = "POST";
    request.url = modrinth.api + path;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = dump_compact(body);
    CO_TRY_AWAIT(auto reply, modrinth_send(modrinth, std::move(request), "", ""));
    auto versions = read_versions_by_hash(reply);
    if (!versions) co_return fail(decode_error(std::move(versions.error())));
    co_return std::move(*versions);
}

Async<Result<Version>> pick_project_version(ModrinthClient modrinth, std::string project, std::string minecraft,
                                            ContentKind kind) {
    std::string address = modrinth.api + "/project/" + encode_path_segment(project) + "/version";
    QueryParams params{{"loaders", std::string(loaders_value(kind))}};
    // With no game version given the filter is left out, so builds for any Minecraft version
    // qualify.
    if (!minecraft.empty()) params.emplace_back("game_versions", game_versions_value(minecraft));
    HttpRequest request;
    request.url = with_query(address, params);
    CO_TRY_AWAIT(auto body,
                 modrinth_send(modrinth, std::move(request), "GET " + address, "Modrinth project " + project));
    auto versions = read_versions(body);
    if (!versions) co_return fail(decode_error(std::move(versions.error())));
    if (versions->empty()) co_return fail(project + " has no build for Minecraft " + minecraft, ErrorKind::not_found);
    // Takes the first release in the reply's order, so beta, release, release gives the second
    // entry. If there is no release, the first build of whatever type is taken; the list is known
    // not to be empty here.
    for (auto& version : *versions)
        if (version.version_type == "release") co_return std::move(version);
    co_return std::move(versions->front());
}

// Walks breadth first: the references come first in the result, then their dependencies level by
// level. A reference whose project is in present is fetched but left out of the result.
Async<Result<std::vector<Version>>> resolve_project_with_dependencies(ModrinthClient modrinth,
                                                                      std::vector<std::string> references,
                                                                      std::string minecraft, ContentKind kind,
                                                                      std::set<std::string> present) {
    std::deque<Pending> queue;
    for (const auto& reference : references) queue.push_back(pending_from_reference(reference));
    // Holds project ids only. A reference may name a project in another way, so an entry can be
    // matched against this set only after its version has been fetched.
    std::set<std::string> seen = std::move(present);
    std::vector<Version> accepted;
    while (!queue.empty()) {
        Pending entry = std::move(queue.front());
        queue.pop_front();
        auto fetching = fetch_entry(modrinth, entry, minecraft, kind);
        auto fetched = co_await std::move(fetching);
        // One failed fetch ends the whole walk with that error; no partial list is returned.
        if (!fetched) co_return fail(std::move(fetched.error()));
        Version version = std::move(*fetched);
        // A project already present, or accepted earlier in the walk, queues nothing.
        if (!seen.insert(version.project_id).second) continue;
        for (const auto& dependency : version.dependencies) {
            if (dependency.dependency_type != "required") continue;
            // Spares a request, but does not catch a project that is queued and not yet fetched.
            // If A requires B and C, and both require D, then D is queued and fetched twice; the
            // insert above drops the second, and the result is A, B, C, D.
            if (dependency.project_id && seen.contains(*dependency.project_id)) continue;
            // An exact version goes before the project, which would be picked by game version and
            // kind. A dependency naming neither is skipped.
            if (dependency.version_id) {
                queue.push_back({true, *dependency.version_id});
            } else if (dependency.project_id) {
                queue.push_back({false, *dependency.project_id});
            }
        }
        // Must follow the loop, which still reads the dependencies of the version moved away here.
        accepted.push_back(std::move(version));
    }
    co_return accepted;
}

Async<Result<VersionsByHash>> versions_by_hashes(ModrinthClient modrinth, std::vector<std::string> hashes) {
    // Nothing to look up, so no request is sent and the result is an empty map.
    if (hashes.empty()) co_return VersionsByHash{};
    Json body = Json::object();
    // Fixed for the whole request, so every hash passed in must be SHA-1.
    body["algorithm"] = "sha1";
    body["hashes"] = hashes;
    co_return co_await post_for_versions_by_hash(std::move(modrinth), "/version_files", std::move(body));
}

Async<Result<std::vector<Project>>> projects_by_ids(ModrinthClient modrinth, std::vector<std::string> ids) {
    if (ids.empty()) co_return std::vector<Project>{};
    HttpRequest request;
    // The ids travel as one JSON array in the query, such as ["a","b"], not as repeated
    // parameters.
    request.url = with_query(modrinth.api + "/projects", {{"ids", dump_compact(Json(ids))}});
    CO_TRY_AWAIT(auto reply, modrinth_send(modrinth, std::move(request), "", ""));
    auto projects = read_projects(reply);
    if (!projects) co_return fail(decode_error(std::move(projects.error())));
    co_return std::move(*projects);
}

Status check_download_url(std::string_view url) {
    if (url.size() > 8 && equals_ignore_ascii_case(url.substr(0, 8), "https://")) return {};
    return fail("refusing a download that is not over https: " + std::string(url));
}

}  // namespace corvanel
