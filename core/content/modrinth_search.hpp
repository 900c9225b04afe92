// The searches and the version list the interface asks Modrinth for: facets,
// sort order and page for each kind of search, one GET each, nothing cached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/modrinth_requests.hpp"

namespace corvanel {

// One facet per group, in order.
using Facets = std::vector<std::string>;

// The searches' own facet rules. `search` takes a closed kind; the Browse
// screen's kinds also include "datapack" and "modpack" (none for another text).
Facets search_facets(ContentKind kind, std::string_view minecraft);
std::optional<Facets> browse_facets(std::string_view kind, std::string_view minecraft);
Facets modpack_facets();

// "newest", "follows", "updated" or "downloads" as given; anything else "relevance".
std::string_view search_index(std::string_view sort);
// "downloads" for a query that is only white space, else "relevance".
std::string_view modpack_search_index(std::string_view query);

// The loaders value of a version list by the Browse screen's kind; none for
// "modpack" and any unknown text.
std::optional<std::string_view> browse_loaders_value(std::string_view kind);

inline constexpr std::uint32_t search_page_size = 20;
inline constexpr std::uint32_t largest_search_page = 100;

struct SearchQuery {
    std::string query;  // sent unchanged, also when empty
    Facets facets;
    std::string index;
    std::uint32_t offset = 0;
    std::uint32_t limit = search_page_size;  // never more than 100 is asked for
};

// GET /search. "Modrinth search" over a failed request or status; a body that
// does not read fails with the decode error alone.
Async<Result<SearchResult>> modrinth_search(ModrinthClient modrinth, SearchQuery query);

// GET /project/{id}/version for the loaders value and the game version (sent
// also when empty). "GET <address>" over a failed request; a status, an
// unreadable body or one that is not an array fail with the client's error alone.
Async<Result<std::vector<ProjectVersionRow>>> project_version_list(ModrinthClient modrinth, std::string project_id,
                                                                   std::string loaders, std::string minecraft);

}  // namespace corvanel
