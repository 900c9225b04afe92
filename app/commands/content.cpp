#include "app/commands/content.hpp"

#include "core/content/modrinth_search.hpp"

namespace corvanel {
namespace {

constexpr const char* unknown_kind_text = "Unknown content type.";

Async<Result<Json>> search_reply(ModrinthClient modrinth, SearchQuery query) {
    CO_TRY_AWAIT(auto result, modrinth_search(std::move(modrinth), std::move(query)));
    co_return to_json_value(result);
}

}  // namespace

ModrinthClient app_modrinth(App& app) { return modrinth_client(app.http_client, app.endpoints); }

Async<Result<Json>> search(CommandContext& ctx, std::string query, ContentKind kind, std::string minecraft,
                           std::string sort, std::uint32_t offset) {
    SearchQuery request{std::move(query), search_facets(kind, minecraft), std::string(search_index(sort)), offset,
                        search_page_size};
    auto searching = search_reply(app_modrinth(ctx.app), std::move(request));
    co_return co_await std::move(searching);
}

Async<Result<Json>> browse_search(CommandContext& ctx, std::string query, std::string kind, std::string minecraft,
                                  std::string sort, std::uint32_t offset) {
    auto facets = browse_facets(kind, minecraft);
    if (!facets) co_return fail(unknown_kind_text);
    SearchQuery request{std::move(query), std::move(*facets), std::string(search_index(sort)), offset,
                        search_page_size};
    auto searching = search_reply(app_modrinth(ctx.app), std::move(request));
    co_return co_await std::move(searching);
}

Async<Result<Json>> search_modpacks(CommandContext& ctx, std::string query, std::uint32_t offset) {
    std::string index(modpack_search_index(query));
    SearchQuery request{std::move(query), modpack_facets(), std::move(index), offset, search_page_size};
    auto searching = search_reply(app_modrinth(ctx.app), std::move(request));
    co_return co_await std::move(searching);
}

Async<Result<Json>> project_versions(CommandContext& ctx, std::string project_id, std::string kind,
                                     std::string minecraft) {
    auto loaders = browse_loaders_value(kind);
    if (!loaders) co_return fail(unknown_kind_text);
    auto listing =
        project_version_list(app_modrinth(ctx.app), std::move(project_id), std::string(*loaders), std::move(minecraft));
    CO_TRY_AWAIT(auto rows, std::move(listing));
    co_return to_json_value(rows);
}

namespace {

const CommandSpec content_command_list[] = {
    {"search", Group::worker, args("query", "kind", "minecraft", "sort", "offset"), bind(search)},
    {"browse_search", Group::worker, args("query", "kind", "minecraft", "sort", "offset"), bind(browse_search)},
    {"search_modpacks", Group::worker, args("query", "offset"), bind(search_modpacks)},
    {"project_versions", Group::worker, args("projectId", "kind", "minecraft"), bind(project_versions)},
};

}  // namespace

CommandTable content_commands() { return content_command_list; }

}  // namespace corvanel
