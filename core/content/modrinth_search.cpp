/*
 * Turns search choices into Modrinth query parameters and reads the replies into records. The
 * facet, sort and loaders functions only choose text and send nothing; the two coroutines each put
 * such text into one GET through `modrinth_send`, then parse the body and wrap a parse failure
 * with `decode_error`. No state is shared, so calls need no order.
 */
#include "core/content/modrinth_search.hpp"

#include <algorithm>

#include "core/support/text.hpp"

namespace corvanel {

namespace {

// Written as [["a"],["b"]].
std::string facets_json(const Facets& facets) {
    Json groups = Json::array();
    // Modrinth joins groups with AND and entries within a group with OR, so a group of its own
    // makes each facet a condition every hit must meet.
    for (const auto& facet : facets) groups.push_back(Json::array({facet}));
    return dump_compact(groups);
}

}  // namespace

Facets search_facets(ContentKind kind, std::string_view minecraft) {
    Facets facets{"project_type:" + std::string(content_kind_name(kind)), "versions:" + std::string(minecraft)};
    if (kind == ContentKind::mod) facets.push_back("categories:fabric");
    return facets;
}

std::optional<Facets> browse_facets(std::string_view kind, std::string_view minecraft) {
    constexpr std::string_view kinds[] = {"mod", "resourcepack", "shader", "datapack", "modpack"};
    // Checked first, so unknown text never becomes part of a facet.
    if (std::find(std::begin(kinds), std::end(kinds), kind) == std::end(kinds)) return std::nullopt;
    Facets facets{"project_type:" + std::string(kind)};
    // A modpack brings its own game version, so the page never filters by one.
    if (!minecraft.empty() && kind != "modpack") facets.push_back("versions:" + std::string(minecraft));
    // A modpack thus gets the same two facets as `modpack_facets`, whatever `minecraft` holds; a
    // mod with "1.20.1" gets three, a shader two.
    if (kind == "mod" || kind == "modpack") facets.push_back("categories:fabric");
    return facets;
}

Facets modpack_facets() { return {"project_type:modpack", "categories:fabric"}; }

std::string_view search_index(std::string_view sort) {
    // Returns the matching literal, not `sort`, so the view outlives the caller's text.
    for (std::string_view known : {"newest", "follows", "updated", "downloads"})
        if (sort == known) return known;
    return "relevance";
}

std::string_view modpack_search_index(std::string_view query) {
    std::string valid = to_valid_utf8(query);
    return trim_unicode(valid).empty() ? "downloads" : "relevance";
}

std::optional<std::string_view> browse_loaders_value(std::string_view kind) {
    // Each value is already JSON array text, which `project_version_list` sends unchanged.
    if (kind == "mod") return R"(["fabric"])";
    if (kind == "shader") return R"(["iris"])";
    if (kind == "datapack") return R"(["datapack"])";
    if (kind == "resourcepack") return R"(["minecraft"])";
    return std::nullopt;
}

Async<Result<SearchResult>> modrinth_search(ModrinthClient modrinth, SearchQuery query) {
    // 250 becomes 100 and 20 stays; the offset is not adjusted, so paging must step by the capped
    // size.
    std::uint32_t limit = std::min(query.limit, largest_search_page);
    HttpRequest request;
    request.url = with_query(modrinth.api + "/search", {{"query", query.query},
                                                        {"facets", facets_json(query.facets)},
                                                        {"index", query.index},
                                                        {"offset", std::to_string(query.offset)},
                                                        {"limit", std::to_string(limit)}});
    CO_TRY_AWAIT(auto body, modrinth_send(modrinth, std::move(request), "Modrinth search", "Modrinth search"));
    auto result = read_search_result(body);
    if (!result) co_return fail(decode_error(std::move(result.error())));
    co_return std::move(*result);
}

Async<Result<std::vector<ProjectVersionRow>>> project_version_list(ModrinthClient modrinth, std::string project_id,
                                                                   std::string loaders, std::string minecraft) {
    // Encoded so that a slash in the id cannot change the path. Kept apart from the query, so the
    // error context names the address without parameters.
    std::string address = modrinth.api + "/project/" + encode_path_segment(project_id) + "/version";
    HttpRequest request;
    request.url = with_query(address, {{"loaders", loaders}, {"game_versions", game_versions_value(minecraft)}});
    CO_TRY_AWAIT(auto body, modrinth_send(modrinth, std::move(request), "GET " + address, ""));
    auto parsed = parse_json_strict(body);
    if (!parsed) co_return fail(decode_error(std::move(parsed.error())));
    // Valid JSON of another shape, such as an object, stops here; an empty array passes.
    if (parsed->kind != JsonNode::Kind::array)
        co_return fail(decode_error(std::move(invalid_type(*parsed, "a sequence").value())));
    co_return project_version_rows(*parsed);
}

}  // namespace corvanel
